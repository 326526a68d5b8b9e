/* Renders a module image to raw PCM through the tickplay library: 44100 Hz, 16-bit signed
 * little-endian, stereo, left first; the blocks the player plays, up to and including the one
 * in which the song ends.
 *
 *     tickplay-example-raw MODULE OUTPUT.raw      (play it: aplay -f cd OUTPUT.raw)
 *
 * The song's title and size go to standard error. Exit status 0, or 1 with a message. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <tickplay/tickplay.h>

/* Rendered a block at a time, so the output stops right after the block in which the song
 * ends; any other piece size gives the same stream, cut elsewhere. */
#define PIECE_FRAMES TICKPLAY_BLOCK_FRAMES

/* The whole file into a new buffer; null (with a message) when it cannot be read. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    unsigned char* data = NULL;
    size_t used = 0, capacity = 0;
    if (in == NULL) {
        perror(path);
        return NULL;
    }
    while (!feof(in) && !ferror(in)) {
        if (used == capacity) {
            unsigned char* grown = realloc(data, capacity == 0 ? 65536 : 2 * capacity);
            if (grown == NULL) {
                fprintf(stderr, "%s: out of memory\n", path);
                break;
            }
            data = grown;
            capacity = capacity == 0 ? 65536 : 2 * capacity;
        }
        used += fread(data + used, 1, capacity - used, in);
    }
    if (ferror(in)) perror(path);
    if (ferror(in) || !feof(in)) {
        free(data);
        data = NULL;
    }
    fclose(in);
    *size = used;
    return data;
}

/* Samples as little-endian bytes, whatever the machine's byte order. */
static int write_frames(FILE* out, const int16_t* frames, size_t count) {
    unsigned char bytes[4 * PIECE_FRAMES];
    size_t i;
    for (i = 0; i < 2 * count; ++i) {
        const uint16_t bits = (uint16_t)frames[i];
        bytes[2 * i] = (unsigned char)(bits & 0xFF);
        bytes[2 * i + 1] = (unsigned char)(bits >> 8);
    }
    return fwrite(bytes, 4, count, out) == count;
}

int main(int argc, char** argv) {
    const char* error = NULL;
    size_t size = 0;
    unsigned char* image;
    tickplay_song* song;
    FILE* out;
    int16_t frames[2 * PIECE_FRAMES];
    int written = 1;

    if (argc != 3) {
        fprintf(stderr, "usage: %s MODULE OUTPUT.raw\n", argv[0]);
        return 1;
    }
    image = read_file(argv[1], &size);
    if (image == NULL) return 1;
    song = tickplay_load(image, size, &error);
    free(image); /* the song keeps a copy of its own */
    if (song == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], error);
        return 1;
    }
    fprintf(stderr, "%s: \"%s\", %u channels, %u positions, %u instruments\n", argv[1], tickplay_title(song),
            tickplay_channels(song), tickplay_positions(song), tickplay_instruments(song));

    out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        tickplay_free(song);
        return 1;
    }
    while (written && !tickplay_ended(song)) {
        tickplay_render(song, frames, PIECE_FRAMES);
        written = write_frames(out, frames, PIECE_FRAMES);
    }
    tickplay_free(song);
    if (fclose(out) != 0 || !written) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
