/*
 * Starts a program with its output and error streams on pipes and gathers both in memory while
 * waiting under a deadline. The constructor forks, and becomeChild sets up the child's
 * descriptors, signals and limits before exec. From then on waitForOutput and finish both read
 * through pump, which closes a pipe at its end; finish then collects the exit status, and the
 * destructor kills and reaps a child that was not finished.
 */
#include "support/process.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tickplay::test {
namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void becomeChild(const ProcessOptions& options, int outFd, int errFd) {
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    // The programs never read the configuration of the user running the tests; a test that
    // wants one of its own gives XDG_CONFIG_HOME in its environment.
    setenv("XDG_CONFIG_HOME", "/nonexistent/tickplay-test-configuration", 1);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    // The copies dup2 makes lack close-on-exec, so they survive exec while the pipes' own
    // descriptors close.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    // With standard input closed in the parent, open can return 0 itself, and closing that would
    // leave the child without its input.
    if (devNull > STDERR_FILENO) close(devNull);
    for (int fd : options.closedDescriptors) close(fd);
    // A signal mask and ignored signals pass through exec, so both are reset here before the
    // options are applied.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    for (int sig : options.ignoredSignals) signal(sig, SIG_IGN);
    if (options.fileSizeLimit > 0) {
        rlimit limit = {rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
        // SIGXFSZ keeps its default action (the end of the program): the program itself must
        // turn a write past the limit into a failed write.
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
    }
    if (options.interruptPending) {
        // Pending signals survive exec; the program sees this one once it unblocks SIGINT.
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        // Blocked before it is sent; otherwise the default action would end the child before exec.
        sigprocmask(SIG_BLOCK, &interrupt, nullptr);
        kill(getpid(), SIGINT);
    }
    std::vector<char*> argv;
    for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and unflushed stream buffers copied from the test process.
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const ProcessOptions& options) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) becomeChild(options, outPipe[1], errPipe[1]);
    // A write end left open here would keep the pipes from ever reaching end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
    // After finish the process is reaped and its number may belong to another one, so it must not
    // be signalled.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void ChildProcess::pump(double seconds) {
    pollfd fds[2];
    int count = 0;
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    if (count == 0) return;
    int ready = poll(fds, nfds_t(count), int(seconds * 1000));
    if (ready <= 0) return;
    for (int i = 0; i < count; ++i) {
        // A hang-up can set POLLHUP without POLLIN, so any event leads to a read, whose 0 marks
        // the end.
        if (fds[i].revents == 0) continue;
        char chunk[4096];
        ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
        bool isOut = fds[i].fd == outFd_;
        if (got > 0) {
            (isOut ? out : err).append(chunk, size_t(got));
        } else if (got == 0 || (got < 0 && errno != EINTR)) {
            close(fds[i].fd);
            (isOut ? outFd_ : errFd_) = -1;
        }
    }
}

bool ChildProcess::waitForOutput(const std::string& text, double seconds) {
    double deadline = now() + seconds;
    while (out.find(text) == std::string::npos) {
        double left = deadline - now();
        // False comes before the deadline once standard output has closed.
        if (left <= 0 || outFd_ < 0) return out.find(text) != std::string::npos;
        pump(left);
    }
    return true;
}

void ChildProcess::sendSignal(int signalNumber) {
    if (pid_ > 0 && !exited_) kill(pid_, signalNumber);
}

int ChildProcess::finish(double seconds) {
    if (pid_ <= 0) return -1;
    double deadline = now() + seconds;
    while ((outFd_ >= 0 || errFd_ >= 0) && now() < deadline) pump(deadline - now());
    if (outFd_ >= 0 || errFd_ >= 0) {
        timedOut = true;
        kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Exit 3 gives code 3 and signal 0; death by SIGTERM gives -1 and 15; a kill on timeout gives
    // -1 and 0.
    endSignal_ = WIFSIGNALED(status) && !timedOut ? WTERMSIG(status) : 0;
    return exitCode_;
}

ProcessResult runProcess(const ProcessOptions& options, double seconds) {
    ChildProcess child(options);
    int code = child.finish(seconds);
    return {code, child.timedOut, child.out, child.err, child.endedBySignal()};
}

}  // namespace tickplay::test

#endif  // _WIN32
