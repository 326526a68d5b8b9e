// Every kind of path a user can give as the output, against both programs that write one: the
// player's capture (tickplay OUT.wav) and tickplay-render MODULE OUTPUT. Each row says what
// each program must do there: write a new file or replace one (with the right mode, links
// followed), write a device or a pipe in place, or refuse, with nothing created or changed.
// Also here: the order of the writes that put a file in place (flushed to the disk before the
// rename), seen through strace.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/song_image.h"
#include "engine/mixer/block.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "io/wav_header.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

namespace fs = std::filesystem;

constexpr double kRunSeconds = 60;
const std::string kPlayer = TICKPLAY_BINARY_DIR "/tickplay";
const std::string kRender = TICKPLAY_BINARY_DIR "/tickplay-render";
const std::string kModule = TICKPLAY_BINARY_DIR "/song.hvl";  // the carried song's image
const std::string kOlderWav = std::string("RIFF\x24\0\0\0WAVE", 12) + "an older capture";

// The WAV both programs make of the carried song, computed with the engine when first needed
// (never while the tests are listed).
const std::string& expectedWav() {
    static const std::string wav = [] {
        buildWaveBank();
        Song* song = loadSong(kSongImage, kSongImageLength, kOutputRate);
        std::string pcm;
        if (song == nullptr) return pcm;
        uint8_t block[kBlockBytes];
        for (int blocks = 0; blocks < 8 || !song->songEnded; ++blocks) {
            renderBlock(song, block);
            pcm.append(reinterpret_cast<const char*>(block), sizeof block);
        }
        freeSong(song);
        uint8_t header[kWavHeaderBytes];
        writeWavHeader(header, static_cast<uint32_t>(pcm.size()));
        return std::string(reinterpret_cast<const char*>(header), sizeof header) + pcm;
    }();
    return wav;
}

enum class Program { Player, Render };

std::string programName(Program p) { return p == Program::Player ? "Player" : "Render"; }

// What a program must do with the path of a row.
enum class Outcome {
    Written,         // exit 0; a complete WAV under the path (the file its links lead to), nothing else left
    WrittenInPlace,  // exit 0; the device or pipe is still there and got the WAV
    Refused,         // exit 1 before anything plays or is written; every file as it was
    FailsAtTheEnd,  // exit 1 when the output is written (a device that takes nothing); no file of ours left but the player's w.tmp
    TakenAsInput,  // the player's last operand names an input (a folder, a file that is no WAV): exit 1 before
                   // any capture is begun, ":-(" alone on standard output; every file as it was
};

struct Expect {
    Outcome outcome;
    const char* reason;  // for a failure: a part of the reason line
};

// The directory a row works in, and what its set-up left there.
struct Scene {
    const test::TempDir& dir;
    std::string path;       // the output path given to the program (relative to the directory, or absolute)
    std::string readsFrom;  // where the written WAV is found: the path, or the file its links lead to
    mode_t wantMode = 0;    // the mode the written file must have; 0: not checked
    std::vector<std::string> filesAfter;  // the directory's entries after a success
    bool asNobody = false;                // run as the user nobody (what a read-only directory means to root)
    const char* skip = nullptr;           // why the row cannot be shown here, if it cannot
};

struct PathCase {
    const char* name;
    std::function<void(Scene*)> setUp;
    Expect player;
    Expect render;
};

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
    test::writeWholeFile(path, content);
    chmod(path.c_str(), mode);
}

std::string longName(size_t bytes) { return std::string(bytes - 4, 'n') + ".wav"; }

// A path of `bytes` bytes in all, from the directory on: folders of 200 letters, then a name.
// Made under `dir`; returned relative to it.
std::string longPathIn(const std::string& dir, size_t bytes) {
    std::string relative;
    while (dir.size() + 1 + relative.size() + 201 + 20 < bytes) {
        relative += std::string(200, 'd') + "/";
        fs::create_directory(dir + "/" + relative);
    }
    return relative + longName(bytes - dir.size() - 1 - relative.size());
}

std::vector<PathCase> pathCases() {
    using O = Outcome;
    return {
        {"Missing",
         [](Scene* s) {
             s->path = s->readsFrom = "out.wav";
             s->filesAfter = {"out.wav"};
             s->wantMode = 0640;  // the test runs the programs with umask 027
         },
         {O::Written, ""},
         {O::Written, ""}},
        {"ExistingWavKeepsItsMode",
         [](Scene* s) {
             writeFile(s->dir.file("out.wav"), kOlderWav, 0600);
             s->path = s->readsFrom = "out.wav";
             s->filesAfter = {"out.wav"};
             s->wantMode = 0600;
         },
         {O::Written, ""},
         {O::Written, ""}},
        {"EmptyFile",
         [](Scene* s) {
             writeFile(s->dir.file("out.wav"), "", 0664);
             s->path = s->readsFrom = "out.wav";
             s->filesAfter = {"out.wav"};
             s->wantMode = 0664;
         },
         {O::Written, ""},
         {O::Written, ""}},
        // The renderer replaces whatever file it is told to; the capture only a WAV file, and the
        // player takes any other file as a module it cannot play.
        {"ExistingFileThatIsNoWav",
         [](Scene* s) {
             writeFile(s->dir.file("notes.txt"), "my notes", 0644);
             s->path = s->readsFrom = "notes.txt";
             s->filesAfter = {"notes.txt"};
         },
         {O::TakenAsInput, "notes.txt: not a module image (it does not begin with \"HVL\"), nor a WAV file"},
         {O::Written, ""}},
        // A RIFF file of another form (a video) is no WAV file.
        {"ExistingRiffThatIsNoWav",
         [](Scene* s) {
             writeFile(s->dir.file("clip.avi"), std::string("RIFF\x24\0\0\0AVI LIST", 16) + "a video", 0644);
             s->path = s->readsFrom = "clip.avi";
             s->filesAfter = {"clip.avi"};
         },
         {O::TakenAsInput, "clip.avi: not a module image (it does not begin with \"HVL\"), nor a WAV file"},
         {O::Written, ""}},
        // In a sticky directory (/tmp) a file of another user cannot be replaced: known at once.
        {"StickyDirectoryFileOfAnotherUser",
         [](Scene* s) {
             if (geteuid() != 0) {
                 s->skip = "only root can make a file of another user to show this";
                 return;
             }
             fs::create_directory(s->dir.file("shared"));
             chmod(s->dir.file("shared").c_str(), 01777);
             writeFile(s->dir.file("shared/out.wav"), kOlderWav, 0666);  // root's, and anyone may write it
             s->path = "shared/out.wav";
             s->asNobody = true;
         },
         {O::Refused, "sticky bit"},
         {O::Refused, "sticky bit"}},
        {"LinkToAWav",
         [](Scene* s) {
             writeFile(s->dir.file("old.wav"), kOlderWav, 0600);
             fs::create_symlink("old.wav", s->dir.file("link.wav"));
             s->path = "link.wav";
             s->readsFrom = "old.wav";
             s->filesAfter = {"link.wav", "old.wav"};
             s->wantMode = 0600;
         },
         {O::Written, ""},
         {O::Written, ""}},
        {"LinkToNothing",
         [](Scene* s) {
             fs::create_symlink("missing.wav", s->dir.file("out.wav"));
             s->path = "out.wav";
         },
         {O::Refused, "symbolic link to a missing file"},
         {O::Refused, "symbolic link to a missing file"}},
        {"Device", [](Scene* s) { s->path = "/dev/null"; }, {O::WrittenInPlace, ""}, {O::WrittenInPlace, ""}},
        {"Pipe",
         [](Scene* s) {
             mkfifo(s->dir.file("pipe.wav").c_str(), 0600);
             s->path = "pipe.wav";
             s->filesAfter = {"pipe.wav"};
         },
         {O::WrittenInPlace, ""},
         {O::WrittenInPlace, ""}},
        {"Directory",
         [](Scene* s) {
             fs::create_directory(s->dir.file("out.wav"));
             s->path = "out.wav";
         },
         {O::TakenAsInput, "out.wav: no module in this folder"},
         {O::Refused, "is a directory"}},
        {"MissingDirectory",
         [](Scene* s) { s->path = "no/such/out.wav"; },
         {O::Refused, "No such file or directory"},
         {O::Refused, "No such file or directory"}},
        {"ReadOnlyDirectory",
         [](Scene* s) {
             fs::create_directory(s->dir.file("locked"));
             chmod(s->dir.file("locked").c_str(), 0555);
             s->path = "locked/out.wav";
             s->asNobody = geteuid() == 0;  // root writes there anyway
         },
         {O::Refused, "Permission denied"},
         {O::Refused, "Permission denied"}},
        {"FullDevice",
         [](Scene* s) { s->path = "/dev/full"; },
         {O::FailsAtTheEnd, "No space left on device"},
         {O::FailsAtTheEnd, "No space left on device"}},
        // Names at the file-name limit: the temporary name beside them must still fit.
        {"NameOf243Bytes",
         [](Scene* s) {
             s->path = s->readsFrom = longName(243);
             s->filesAfter = {longName(243)};
         },
         {O::Written, ""},
         {O::Written, ""}},
        {"NameOf255Bytes",
         [](Scene* s) {
             writeFile(s->dir.file(longName(255)), kOlderWav, 0600);
             s->path = s->readsFrom = longName(255);
             s->filesAfter = {longName(255)};
             s->wantMode = 0600;
         },
         {O::Written, ""},
         {O::Written, ""}},
        {"NameOf256Bytes",
         [](Scene* s) { s->path = longName(256); },
         {O::Refused, "File name too long"},
         {O::Refused, "File name too long"}},
        // A path just short of the limit of a whole path (4096 with its NUL), as cp writes it:
        // the temporary path beside it is shortened to fit that limit too.
        {"PathOf4090Bytes",
         [](Scene* s) {
             s->readsFrom = longPathIn(s->dir.path(), 4090);
             s->path = s->dir.file(s->readsFrom);
             s->filesAfter = {s->readsFrom.substr(0, s->readsFrom.find('/'))};
         },
         {O::Written, ""},
         {O::Written, ""}},
    };
}

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry with its content (files) or kind, to see that a refusal changed nothing.
std::string snapshotOf(const std::string& dir) {
    std::ostringstream shot;
    for (const std::string& name : entriesOf(dir)) {
        const std::string path = dir + "/" + name;
        const fs::file_status status = fs::symlink_status(path);
        shot << name << ":" << int(status.type()) << ":" << int(status.permissions());
        std::string content;
        if (status.type() == fs::file_type::regular && test::readWholeFile(path, &content)) shot << ":" << content;
        shot << "\n";
    }
    return shot.str();
}

// Runs as the user nobody through setpriv, where the system has it.
bool canRunAsNobody() {
    return access("/usr/bin/setpriv", X_OK) == 0 &&
           system("setpriv --reuid=nobody --regid=nogroup --clear-groups true") == 0;
}

class OutputPaths : public ::testing::TestWithParam<std::tuple<PathCase, Program>> {};

TEST_P(OutputPaths, EachProgramDoesWhatThePathAllows) {
    const PathCase& c = std::get<0>(GetParam());
    const Program program = std::get<1>(GetParam());
    const Expect& expect = program == Program::Player ? c.player : c.render;
    test::TempDir dir;
    Scene scene{dir, "", "", 0, {}, false};
    c.setUp(&scene);
    if (scene.skip != nullptr) GTEST_SKIP() << scene.skip;
    if (scene.asNobody) {
        if (!canRunAsNobody()) GTEST_SKIP() << "running as root without setpriv: a read-only directory cannot be shown";
        chmod(dir.path().c_str(), 0777);  // the player's w.tmp goes here
    }
    const std::string before = snapshotOf(dir.path());

    test::ProcessOptions options;
    if (scene.asNobody) options.args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    if (program == Program::Player) {
        options.args.insert(options.args.end(), {kPlayer, scene.path});
        options.environment = {{"TICKPLAY_OUTPUT", "fast"}};
    } else {
        options.args.insert(options.args.end(), {kRender, "--quiet", kModule, scene.path});
    }
    if (scene.asNobody) options.args[0] = "/usr/bin/setpriv";
    options.workingDirectory = dir.path();

    // A pipe's reader, on a thread of our own; a writer opened here lets it go if the program never opens the pipe.
    std::string piped;
    std::thread reader;
    const std::string givenPath = scene.path[0] == '/' ? scene.path : dir.file(scene.path);
    std::error_code noFile;
    const bool isPipe = fs::is_fifo(fs::symlink_status(givenPath, noFile));
    if (isPipe) {
        reader = std::thread([&] {
            const int fd = open(givenPath.c_str(), O_RDONLY);
            char chunk[65536];
            for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;) piped.append(chunk, size_t(got));
            if (fd >= 0) close(fd);
        });
    }
    const mode_t savedMask = umask(027);
    test::ProcessResult run = test::runProcess(options, kRunSeconds);
    umask(savedMask);
    if (isPipe) {
        const int unblock = open(givenPath.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
        reader.join();
    }
    ASSERT_FALSE(run.timedOut);
    const std::string saving = "Saving to wav '" + scene.path + "'\n";

    switch (expect.outcome) {
        case Outcome::Written: {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::string written;
            ASSERT_TRUE(test::readWholeFile(dir.file(scene.readsFrom), &written));
            EXPECT_TRUE(written == expectedWav()) << "not the song's WAV: " << written.size() << " bytes";
            EXPECT_EQ(entriesOf(dir.path()), scene.filesAfter);
            if (givenPath != dir.file(scene.readsFrom)) {
                EXPECT_TRUE(fs::is_symlink(givenPath)) << "the link was replaced";
            }
            if (scene.wantMode != 0) {
                struct stat info {};
                ASSERT_EQ(stat(dir.file(scene.readsFrom).c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, scene.wantMode) << std::oct << (info.st_mode & 07777);
            }
            break;
        }
        case Outcome::WrittenInPlace:
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            if (isPipe) {
                EXPECT_TRUE(piped == expectedWav()) << "the pipe got " << piped.size() << " bytes";
                EXPECT_TRUE(fs::is_fifo(givenPath)) << "the pipe was replaced";
            } else {
                EXPECT_TRUE(fs::is_character_file(scene.path)) << "the device was replaced";
            }
            EXPECT_EQ(entriesOf(dir.path()), scene.filesAfter);
            break;
        case Outcome::Refused:
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(expect.reason), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            if (program == Program::Player) {
                EXPECT_EQ(run.out, saving + ":-(\n") << "refused only after playing";
            }
            EXPECT_EQ(snapshotOf(dir.path()), before) << "a refusal changed the directory";
            break;
        case Outcome::TakenAsInput:
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(expect.reason), std::string::npos) << run.err;
            EXPECT_EQ(run.out, ":-(\n") << "a capture was begun";
            EXPECT_EQ(snapshotOf(dir.path()), before) << "a refusal changed the directory";
            break;
        case Outcome::FailsAtTheEnd: {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(expect.reason), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(fs::is_character_file(scene.path)) << "the device was replaced";
            // The player keeps what it recorded in w.tmp and says where.
            const std::vector<std::string> left =
                program == Program::Player ? std::vector<std::string>{"w.tmp"} : std::vector<std::string>{};
            EXPECT_EQ(entriesOf(dir.path()), left);
            if (program == Program::Player) {
                EXPECT_NE(run.err.find("kept in " + dir.file("w.tmp")), std::string::npos) << run.err;
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputPaths,
                         ::testing::Combine(::testing::ValuesIn(pathCases()),
                                            ::testing::Values(Program::Player, Program::Render)),
                         [](const ::testing::TestParamInfo<std::tuple<PathCase, Program>>& each) {
                             return std::string(std::get<0>(each.param).name) + "_" +
                                    programName(std::get<1>(each.param));
                         });

// The finished file is flushed to the disk before it is renamed over the target: after a power
// cut the target is the old file or the whole new one, never an empty file under its name.
class FlushBeforeRename : public ::testing::TestWithParam<Program> {};

TEST_P(FlushBeforeRename, TheTemporaryFileIsSyncedThenRenamed) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    test::TempDir dir;
    writeFile(dir.file("out.wav"), kOlderWav, 0644);
    const std::string log = dir.file("strace.log");
    test::ProcessOptions options;
    options.args = {
        "/usr/bin/strace", "-f", "-o", log, "-e", "trace=openat,open,fsync,fdatasync,rename,renameat,renameat2"};
    if (GetParam() == Program::Player) {
        options.args.insert(options.args.end(), {kPlayer, "out.wav"});
        options.environment = {{"TICKPLAY_OUTPUT", "fast"}};
    } else {
        options.args.insert(options.args.end(), {kRender, "--quiet", kModule, "out.wav"});
    }
    options.workingDirectory = dir.path();
    options.environment.push_back({"ASAN_OPTIONS", "detect_leaks=0"});  // the leak checker cannot run under ptrace
    test::ProcessResult run = test::runProcess(options, kRunSeconds);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string trace;
    ASSERT_TRUE(test::readWholeFile(log, &trace));
    // The temporary file's descriptor, from its exclusive creation; then its fsync; then the rename.
    size_t createdAt = std::string::npos;
    std::string temp, fd;
    std::istringstream lines(trace);
    size_t lineStart = 0;
    for (std::string line; std::getline(lines, line); lineStart += line.size() + 1) {
        const size_t quote = line.find("\".out.wav.");
        if (quote == std::string::npos || line.find("O_CREAT|O_EXCL") == std::string::npos) continue;
        const size_t end = line.find('"', quote + 1);
        const size_t result = line.rfind("= ");
        if (end == std::string::npos || result == std::string::npos) continue;
        temp = line.substr(quote + 1, end - quote - 1);
        fd = line.substr(result + 2);
        createdAt = lineStart;
        break;
    }
    ASSERT_NE(createdAt, std::string::npos) << "no temporary file created beside out.wav\n" << trace;
    const size_t syncedAt = trace.find("fsync(" + fd + ")", createdAt);
    const size_t renamedAt = trace.find("\"" + temp + "\", ", createdAt);
    const size_t renameCall = trace.rfind("rename", renamedAt);
    ASSERT_NE(syncedAt, std::string::npos) << "the temporary file is never synced\n" << trace;
    ASSERT_NE(renamedAt, std::string::npos) << "the temporary file is never renamed\n" << trace;
    EXPECT_LT(syncedAt, renameCall) << "renamed before it was synced\n" << trace;
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"out.wav", "strace.log"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, FlushBeforeRename, ::testing::Values(Program::Player, Program::Render),
                         [](const ::testing::TestParamInfo<Program>& each) { return programName(each.param); });

// ---- The target changed while the player plays ----

// The WAV path is looked at again right before the WAV is put there: a file that is no WAV,
// or a directory, put there while playing is left alone (the recording stays in w.tmp, and the
// message says so); a WAV file is replaced; a link is followed to the file it names.
struct ChangeCase {
    const char* name;
    std::function<void(const test::TempDir&)> change;
    bool replaced;                        // the capture is put in place
    const char* readsFrom;                // where the capture is then found
    std::vector<std::string> filesAfter;  // the directory's entries afterwards
    const char* reason;                   // for a refusal: a part of the message
};

const ChangeCase kChangeCases[] = {
    {"TextFilePutThere",
     [](const test::TempDir& d) { writeFile(d.file("out.wav"), "precious"); },
     false,
     "",
     {"out.wav", "w.tmp"},
     "out.wav: changed while the file was written, and is left as it is (exists and is not a WAV file"},
    {"DirectoryPutThere",
     [](const test::TempDir& d) { fs::create_directory(d.file("out.wav")); },
     false,
     "",
     {"out.wav", "w.tmp"},
     "is left as it is (is a directory)"},
    {"WavPutThere",
     [](const test::TempDir& d) { writeFile(d.file("out.wav"), kOlderWav); },
     true,
     "out.wav",
     {"out.wav"},
     ""},
    {"LinkToAWavPutThere",
     [](const test::TempDir& d) {
         fs::create_directory(d.file("elsewhere"));
         writeFile(d.file("elsewhere/old.wav"), kOlderWav);
         fs::create_symlink("elsewhere/old.wav", d.file("out.wav"));
     },
     true,
     "elsewhere/old.wav",
     {"elsewhere", "out.wav"},
     ""},
};

class PlayerTargetChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PlayerTargetChanged, IsLookedAtAgainBeforeTheWavReplacesIt) {
    const ChangeCase& c = GetParam();
    test::TempDir dir;
    test::ProcessOptions options;
    options.args = {kPlayer, "-l", "0", "out.wav"};
    options.environment = {{"TICKPLAY_OUTPUT", "silent"}};
    options.workingDirectory = dir.path();
    test::ChildProcess child(options);
    ASSERT_TRUE(child.waitForOutput(kSongBanner, kRunSeconds)) << child.err;
    c.change(dir);
    child.sendSignal(SIGTERM);
    child.finish(kRunSeconds);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.endedBySignal(), SIGTERM) << child.err;
    EXPECT_EQ(entriesOf(dir.path()), c.filesAfter);
    if (c.replaced) {
        EXPECT_EQ(child.err, "");
        std::string written;
        ASSERT_TRUE(test::readWholeFile(dir.file(c.readsFrom), &written));
        EXPECT_EQ(written.compare(0, 4, "RIFF"), 0);
        EXPECT_GE(written.size(), 44u + 8 * kBlockBytes);
        EXPECT_TRUE(expectedWav().compare(44, written.size() - 44, written, 44) == 0) << "not the song's start";
    } else {
        EXPECT_NE(child.err.find(c.reason), std::string::npos) << child.err;
        EXPECT_NE(child.err.find("is kept in " + dir.file("w.tmp")), std::string::npos) << child.err;
        if (fs::is_regular_file(dir.file("out.wav"))) {
            std::string left;
            ASSERT_TRUE(test::readWholeFile(dir.file("out.wav"), &left));
            EXPECT_EQ(left, "precious");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, PlayerTargetChanged, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& each) { return each.param.name; });

// ---- Stop signals while a file is being written ----

struct StopCase {
    const char* name;
    int signalNumber;
    bool ignoredByParent;  // the parent set it to ignored (nohup, a script's background job)
};

const StopCase kRenderStops[] = {
    {"CtrlC", SIGINT, false},
    {"BreakKey", SIGQUIT, false},
    {"Terminate", SIGTERM, false},
    {"HangUp", SIGHUP, false},
    {"HangUpUnderNohup", SIGHUP, true},
    {"CtrlCIgnored", SIGINT, true},
    // The fatal signals: the CPU-time limit (ulimit -t), the user signals, the alarms.
    {"CpuTimeLimit", SIGXCPU, false},
    {"UserSignal1", SIGUSR1, false},
    {"UserSignal2", SIGUSR2, false},
    {"Alarm", SIGALRM, false},
    {"VirtualAlarm", SIGVTALRM, false},
    {"ProfilingAlarm", SIGPROF, false},
    {"UserSignal1Ignored", SIGUSR1, true},
};

class RenderStopSignal : public ::testing::TestWithParam<StopCase> {};

// A stop or fatal signal during the writing pass removes the temporary file and ends the
// program by that signal; a signal the parent ignored stays ignored, and the output is completed.
TEST_P(RenderStopSignal, LeavesNoTemporaryFileAndKeepsIgnoredSignalsIgnored) {
    const StopCase& c = GetParam();
    constexpr uint64_t kBlocks = 30000;  // about 100 MB of raw PCM: a writing pass long enough to be caught in
    test::TempDir dir;
    test::ProcessOptions options;
    options.args = {kRender, "--quiet", "--raw", "--blocks", std::to_string(kBlocks), kModule, "out.raw"};
    options.workingDirectory = dir.path();
    if (c.ignoredByParent) options.ignoredSignals = {c.signalNumber};
    test::ChildProcess child(options);
    // The signal goes once the temporary file beside out.raw has data: the writing pass runs.
    bool writing = false;
    for (int wait = 0; wait < 20000 && !writing; ++wait) {
        for (const std::string& name : entriesOf(dir.path())) {
            std::error_code ignored;
            if (name.rfind(".out.raw.", 0) == 0 && fs::file_size(dir.file(name), ignored) > 0) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(writing) << "no temporary file was seen";
    child.sendSignal(c.signalNumber);
    const int status = child.finish(kRunSeconds);
    ASSERT_FALSE(child.timedOut);
    if (c.ignoredByParent) {
        EXPECT_EQ(status, 0) << child.err;
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.raw"});
        std::error_code ignored;
        EXPECT_EQ(fs::file_size(dir.file("out.raw"), ignored), kBlocks * kBlockBytes);
    } else {
        EXPECT_EQ(child.endedBySignal(), c.signalNumber) << "exit status " << status << ": " << child.err;
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{}) << "left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderStopSignal, ::testing::ValuesIn(kRenderStops),
                         [](const ::testing::TestParamInfo<StopCase>& each) { return each.param.name; });

class PlayerPipeWait : public ::testing::TestWithParam<StopCase> {};

// A WAV pipe without a reader holds the player before it plays; any stop signal ends that wait,
// with nothing left behind (no w.tmp) and the pipe as it was.
TEST_P(PlayerPipeWait, EveryStopSignalEndsTheWaitForAReader) {
    const StopCase& c = GetParam();
    test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    test::ProcessOptions options;
    options.args = {kPlayer, "pipe.wav"};
    options.environment = {{"TICKPLAY_OUTPUT", "fast"}};
    options.workingDirectory = dir.path();
    test::ChildProcess child(options);
    ASSERT_TRUE(child.waitForOutput("Saving to wav 'pipe.wav'\n", kRunSeconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the wait
    child.sendSignal(c.signalNumber);
    child.finish(10);
    ASSERT_FALSE(child.timedOut) << "the stop signal did not end the wait";
    EXPECT_EQ(child.endedBySignal(), c.signalNumber) << "a stop ends the player by its signal";
    EXPECT_EQ(child.out.find(kSongBanner), std::string::npos) << "it played: " << child.out;
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"pipe.wav"});
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.wav")));
}

const StopCase kPipeWaitStops[] = {
    {"CtrlC", SIGINT, false}, {"BreakKey", SIGQUIT, false}, {"Terminate", SIGTERM, false}, {"HangUp", SIGHUP, false}};

INSTANTIATE_TEST_SUITE_P(Signals, PlayerPipeWait, ::testing::ValuesIn(kPipeWaitStops),
                         [](const ::testing::TestParamInfo<StopCase>& each) { return each.param.name; });

}  // namespace
}  // namespace tickplay
