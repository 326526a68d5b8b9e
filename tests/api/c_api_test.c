/* A C program built against the installed library (static or shared), as one outside the tree
 * would be. It checks the calls around rendering and renders a reference image in pieces of
 * odd sizes:
 *
 *     c_api_test IMAGE BLOCKS ENDS OUTPUT.raw
 *
 * writes the first BLOCKS blocks of IMAGE as s16le to OUTPUT.raw, for the caller to compare
 * block by block with the reference hashes; ENDS is 1 when the song ends in block BLOCKS
 * (and not before), 0 when it runs on past it. Exit status 0, or 1 naming the first failure. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tickplay/tickplay.h>

static int failures = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

static unsigned char* read_file(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    unsigned char* data;
    long length;
    if (in == NULL || fseek(in, 0, SEEK_END) != 0 || (length = ftell(in)) < 0 || fseek(in, 0, SEEK_SET) != 0) {
        perror(path);
        if (in != NULL) fclose(in);
        return NULL;
    }
    data = malloc((size_t)length + 1);
    if (data == NULL || fread(data, 1, (size_t)length, in) != (size_t)length) {
        perror(path);
        free(data);
        fclose(in);
        return NULL;
    }
    fclose(in);
    *size = (size_t)length;
    return data;
}

/* Rejected images: null and a reason, never a song. */
static void check_rejections(const unsigned char* image, size_t size) {
    const char* error = NULL;
    CHECK(tickplay_load(image, 10, &error) == NULL); /* cut inside the header */
    CHECK(error != NULL && strcmp(error, "truncated") == 0);
    error = NULL;
    CHECK(tickplay_load(image, size / 2, &error) == NULL); /* cut inside the tracks */
    CHECK(error != NULL && strcmp(error, "truncated") == 0);
    error = NULL;
    CHECK(tickplay_load(NULL, 0, &error) == NULL);
    CHECK(error != NULL && error[0] != '\0');
    error = NULL;
    CHECK(tickplay_load("RIFF....WAVE", 12, &error) == NULL);
    CHECK(error != NULL && error[0] != '\0');
    CHECK(tickplay_load(image, 10, NULL) == NULL); /* the reason may be left out */
    tickplay_free(NULL);
}

static void check_module_calls(tickplay_song* song) {
    const unsigned instruments = tickplay_instruments(song);
    CHECK(tickplay_channels(song) >= 4 && tickplay_channels(song) <= TICKPLAY_MAX_CHANNELS);
    CHECK(tickplay_positions(song) >= 1);
    CHECK(tickplay_subsongs(song) >= 1);
    CHECK(tickplay_title(song) != NULL && strlen(tickplay_title(song)) <= 128);
    CHECK(tickplay_instrument_name(song, 0) == NULL);
    CHECK(tickplay_instrument_name(song, instruments + 1) == NULL);
    if (instruments > 0) CHECK(tickplay_instrument_name(song, instruments) != NULL);
    CHECK(tickplay_start_subsong(song, tickplay_subsongs(song)) == 0);
    CHECK(tickplay_jump(song, tickplay_positions(song)) == 0);
    CHECK(tickplay_position(song) == 0 && tickplay_row(song) == 0 && tickplay_tempo(song) == 6);
    CHECK(!tickplay_ended(song));
}

/* Frames in pieces of 1, 881, 883, 7, 1765, ... so that pieces begin and end anywhere in a
 * block, and many pieces span two blocks or more. */
static int render_in_pieces(tickplay_song* song, unsigned long blocks, int ends, FILE* out) {
    static const size_t piece_sizes[] = {1, 881, 883, 7, 1765, 3, 2645, 441, 13, 4409};
    const size_t piece_count = sizeof piece_sizes / sizeof piece_sizes[0];
    const size_t total = (size_t)blocks * TICKPLAY_BLOCK_FRAMES;
    int16_t* frames = malloc(2 * 4409 * sizeof(int16_t));
    unsigned char* bytes = malloc(4 * 4409);
    size_t done = 0, k = 0;
    if (frames == NULL || bytes == NULL) return 0;
    while (done < total) {
        size_t n = piece_sizes[k++ % piece_count], i;
        if (n > total - done) n = total - done;
        CHECK(!tickplay_ended(song) || !ends); /* not before the last frame of the last block */
        memset(frames, 0x55, 2 * n * sizeof(int16_t));
        CHECK(tickplay_render(song, frames, n) == n);
        for (i = 0; i < 2 * n; ++i) {
            bytes[2 * i] = (unsigned char)((uint16_t)frames[i] & 0xFF);
            bytes[2 * i + 1] = (unsigned char)((uint16_t)frames[i] >> 8);
        }
        if (fwrite(bytes, 4, n, out) != n) return 0;
        done += n;
    }
    CHECK(tickplay_ended(song) ? ends : !ends);
    CHECK(tickplay_render(song, frames, 0) == 0);
    free(frames);
    free(bytes);
    return 1;
}

int main(int argc, char** argv) {
    size_t size = 0;
    unsigned char* image;
    tickplay_song* song;
    const char* error = NULL;
    unsigned long blocks;
    int ends;
    FILE* out;

    if (argc != 5) {
        fprintf(stderr, "usage: %s IMAGE BLOCKS ENDS OUTPUT.raw\n", argv[0]);
        return 1;
    }
    blocks = strtoul(argv[2], NULL, 10);
    ends = atoi(argv[3]);
    image = read_file(argv[1], &size);
    if (image == NULL) return 1;
    check_rejections(image, size);

    song = tickplay_load(image, size, &error);
    memset(image, 0, size); /* the song holds a copy of its own */
    free(image);
    if (song == NULL) {
        fprintf(stderr, "%s: rejected: %s\n", argv[1], error);
        return 1;
    }
    check_module_calls(song);
    if (ends)
        CHECK(tickplay_length(song, 0, (uint64_t)blocks * TICKPLAY_BLOCK_FRAMES) ==
              (uint64_t)blocks * TICKPLAY_BLOCK_FRAMES);
    CHECK(tickplay_length(song, tickplay_subsongs(song), UINT64_MAX) == 0);

    out = fopen(argv[4], "wb");
    if (out == NULL) {
        perror(argv[4]);
        return 1;
    }
    if (!render_in_pieces(song, blocks, ends, out)) {
        perror(argv[4]);
        ++failures;
    }
    if (fclose(out) != 0) {
        perror(argv[4]);
        ++failures;
    }
    tickplay_free(song);
    return failures == 0 ? 0 : 1;
}
