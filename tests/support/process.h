#pragma once
// Runs a program of the build as a child process for end-to-end tests: its own working
// directory and environment, standard output and error collected, signals sent on cue, and
// always killed when it outlives its time limit.

#include <string>
#include <utility>
#include <vector>

namespace tickplay::test {

struct ProcessOptions {
    std::vector<std::string> args;                                 // args[0] is the program's path
    std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own (XDG_CONFIG_HOME
                                                                   // names no configuration unless given here)
    std::string workingDirectory;                                  // empty: the test's own
    bool interruptPending = false;       // start with a SIGINT already pending (blocked until the program unblocks it)
    long long fileSizeLimit = 0;         // bytes any file may grow to (RLIMIT_FSIZE, SIGXFSZ at its default); 0: none
    std::vector<int> ignoredSignals;     // set to ignored before the program starts, as nohup does for SIGHUP
    std::vector<int> closedDescriptors;  // standard descriptors the program starts with closed
};

class ChildProcess {
public:
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Collects output until standard output holds `text` (true) or `seconds` pass (false).
    bool waitForOutput(const std::string& text, double seconds);
    void sendSignal(int signalNumber);
    // Collects output until the program ends; kills it after `seconds`. Returns the exit code
    // (-1 if it was killed or died by a signal).
    int finish(double seconds);
    // The signal that ended the program (0 when it exited), once finish has returned.
    int endedBySignal() const { return endSignal_; }

    std::string out;        // standard output so far
    std::string err;        // standard error so far
    bool timedOut = false;  // finish had to kill it

private:
    void pump(double seconds);
    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int exitCode_ = -1;
    int endSignal_ = 0;
    bool exited_ = false;
};

// Runs the program to its end (killed after `seconds`).
struct ProcessResult {
    int exitCode;
    bool timedOut;
    std::string out;
    std::string err;
    int endSignal = 0;  // the signal that ended it; 0 when it exited
};
ProcessResult runProcess(const ProcessOptions& options, double seconds = 60);

}  // namespace tickplay::test
