// Benchmark of whole runs on generated boards, against the bare listing of
// the same tree (find | sort) that any script would have to start from.
// A board: 400 directory descriptions under the two roots C: \FILES and
// D: \UPLOADS, some of them nested, the rest of the labels real files, in
// shuffled order, and a directory header template. After a warm-up the
// commands alternate for a number of rounds; the figures are medians.
//
// Prints the FDI run against the listing at 4,096 and 16,383 labels, the
// growth between them, the same at 16,383 pinned to two cores, the sort's
// comparisons against log2(N!), the peak memory at 500 and 16,383 labels,
// the S run under an 80 x 25 pseudo-terminal against the piped S run, the
// batched lookups of the 16,383 paths, and the FDI run on the lower-case
// twins of the boards (the names on disk in lower case, the labels as DOS
// spells them) against the boards whose case matches, over 400 directories
// and in one; each goal with "met"/"NOT met".
//
//   bench [KORVANT-BINARY] [ROUNDS]
#include "platform/lookahead.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// These structs are written to the label file as raw bytes, so their layout is the file's format:
// 80 + 40 + 4 + 4 = 128 bytes with no padding. A change to a field changes what the benchmarked
// program reads.
struct Record {
    char path[80];
    char label[40];
    int32_t stamp;
    // Zero for a directory description, 1 for a real file, matching the single byte MakeBoard
    // writes into it.
    int32_t size;
};

static const char LISTING[] = "find drive_c/ drive_d/ -printf '%s %p\\n' | LC_ALL=C sort";
static const char CONFIG[] = "BENCH\r\nC:\\BBS\\\r\nC: \\FILES\r\nD: \\UPLOADS\r\n";
static const char TEMPLATE[] = "============================================================\r\n"
                               "Directory: $dir70$\r\n"
                               "Contents : $label40$\r\n"
                               "------------------------------------------------------------\r\n";
static const char LABEL_FILE[] = "drive_c/BBS/YAPPLBL.SYS";
// The shuffled labels are kept beside the board, not in this process: a
// forked run counts the pages of this process until its exec, so records
// held here would be counted as the run's memory.
static const char SHUFFLED_LABELS[] = "labels.shuffled";

// MakeBoard caps the directories at half the labels, so the 500-label board gets 250 of them and
// the two larger boards get the full 400.
enum { DIRECTORIES = 400, SMALL = 500, MEDIUM = 4096, LARGE = 16383, LOOKUP_WINDOW = 256 };

// ---- Helpers ------------------------------------------------------------------

static void Check(bool ok, const char *what)
{
    // perror reads errno, so call this directly after the system call it judges, with nothing
    // between that could change errno.
    if (!ok) {
        perror(what);
        exit(1);
    }
}

static void WriteFile(const char *path, const void *bytes, size_t length)
{
    // O_TRUNC matters because RestoreLabels writes over a file that the previous run has replaced;
    // no old tail may remain.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, path);
    // A short write counts as a failure too, as the whole length is expected from one call.
    Check(write(fd, bytes, length) == (ssize_t)length, path);
    close(fd);
}

// The monotonic clock is not moved by changes to the wall time. Its start point is arbitrary, so
// only differences between two calls mean anything.
static double Seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// Takes a copy, so sorting leaves the caller's list in its order. The list must not be empty. An
// even count averages the middle pair: 1, 2, 4, 9 gives 3.
static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

static const char *Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

static bool OnPath(const char *program)
{
    const char *path = getenv("PATH");
    if (path == nullptr)
        path = "/usr/bin:/bin";
    std::string dirs = path;
    size_t at = 0;
    // With "a:b" the loop tests "a" and then "b"; after that `at` becomes 4, past the size of 3,
    // and the search ends.
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// ---- The board -------------------------------------------------------------------

struct Board {
    char home[64];
    int labels;
    int nested;
    std::vector<Record> records;  // the label file as generated (shuffled)
};

// How a board lays out its file area: over how many directories at most,
// and whether the names under the drive roots are in lower case on disk, as
// a tree made on Linux keeps them, while its labels spell them in upper case.
struct Layout {
    int directories;
    bool lowerCase;
};

static const Layout SPREAD = {DIRECTORIES, false};
static const Layout SPREAD_LOWER = {DIRECTORIES, true};
static const Layout ONE_DIRECTORY = {1, false};
static const Layout ONE_DIRECTORY_LOWER = {1, true};

static void LowerCase(char *text)
{
    for (char *p = text; *p != '\0'; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
}

// Directory d: two thirds under C:\FILES, the rest under D:\UPLOADS; every
// fifth one nested in the directory before it. A single directory is on C:.
static void DirectoryPath(int d, int directories, char *dos, size_t dosCap, char *host, size_t hostCap, bool *nested)
{
    int firstOnD = directories > 1 ? directories * 2 / 3 : directories;
    bool onD = d >= firstOnD;
    int first = onD ? firstOnD : 0;
    *nested = d % 5 == 4 && d - 1 >= first;
    const char *dosRoot = onD ? "D:\\UPLOADS" : "C:\\FILES";
    const char *hostRoot = onD ? "drive_d/UPLOADS" : "drive_c/FILES";
    if (*nested) {
        snprintf(dos, dosCap, "%s\\AREA%03d\\SUB%03d", dosRoot, d - 1, d);
        snprintf(host, hostCap, "%s/AREA%03d/SUB%03d", hostRoot, d - 1, d);
    } else {
        snprintf(dos, dosCap, "%s\\AREA%03d", dosRoot, d);
        snprintf(host, hostCap, "%s/AREA%03d", hostRoot, d);
    }
}

static void MakeBoard(Board *b, int labels, const Layout &layout = SPREAD)
{
    snprintf(b->home, sizeof b->home, "/tmp/korvant-bench-XXXXXX");
    Check(mkdtemp(b->home) != nullptr, "mkdtemp");
    Check(chdir(b->home) == 0, b->home);
    b->labels = labels;
    b->nested = 0;
    mkdir("dosdevices", 0755);
    mkdir("drive_c", 0755);
    mkdir("drive_c/BBS", 0755);
    mkdir(layout.lowerCase ? "drive_c/files" : "drive_c/FILES", 0755);
    mkdir("drive_d", 0755);
    mkdir(layout.lowerCase ? "drive_d/uploads" : "drive_d/UPLOADS", 0755);
    Check(symlink("../drive_c", "dosdevices/c:") == 0, "symlink");
    Check(symlink("../drive_d", "dosdevices/d:") == 0, "symlink");
    WriteFile("KORVANT.CFG", CONFIG, sizeof CONFIG - 1);
    WriteFile("KORVANT.DTP", TEMPLATE, sizeof TEMPLATE - 1);

    int directories = std::min(layout.directories, labels / 2);
    std::vector<std::string> dosDirs, hostDirs;
    for (int d = 0; d < directories; d++) {
        char dos[80], host[96];
        bool nested;
        DirectoryPath(d, directories, dos, sizeof dos, host, sizeof host, &nested);
        if (layout.lowerCase)
            LowerCase(host + sizeof "drive_c");
        Check(mkdir(host, 0755) == 0, host);
        dosDirs.push_back(dos);
        hostDirs.push_back(host);
        b->nested += nested ? 1 : 0;
    }
    b->records.assign((size_t)labels, Record());
    for (int i = 0; i < labels; i++) {
        Record *r = &b->records[(size_t)i];
        memset(r, 0, sizeof *r);
        int d = i % directories;
        if (i < directories) {
            snprintf(r->path, sizeof r->path, "%s", dosDirs[(size_t)d].c_str());
            snprintf(r->label, sizeof r->label, "Area number %d", d);
            r->size = 0;
        } else {
            snprintf(r->path, sizeof r->path, "%s\\F%07d.ZIP", dosDirs[(size_t)d].c_str(), i);
            snprintf(r->label, sizeof r->label, "File %d of the benchmark", i);
            char host[128];
            snprintf(host, sizeof host, "%s/%s%07d.%s", hostDirs[(size_t)d].c_str(), layout.lowerCase ? "f" : "F", i,
                     layout.lowerCase ? "zip" : "ZIP");
            WriteFile(host, "x", 1);
            r->size = 1;
        }
        r->stamp = 852076800 + i * 1000;
    }
    srand(17);
    for (int i = labels - 1; i > 0; i--) {
        int j = rand() % (i + 1);
        std::swap(b->records[(size_t)i], b->records[(size_t)j]);
    }
    char shuffled[160];
    snprintf(shuffled, sizeof shuffled, "%s/%s", b->home, SHUFFLED_LABELS);
    WriteFile(shuffled, b->records.data(), b->records.size() * sizeof(Record));
}

// Every run replaces the label file with the sorted one; the next run gets
// the shuffled one again.
static void RestoreLabels(const Board *b)
{
    char from[160], to[160];
    snprintf(from, sizeof from, "%s/%s", b->home, SHUFFLED_LABELS);
    snprintf(to, sizeof to, "%s/%s", b->home, LABEL_FILE);
    int in = open(from, O_RDONLY);
    Check(in >= 0, from);
    struct stat st;
    Check(fstat(in, &st) == 0, from);
    std::vector<char> bytes((size_t)st.st_size);
    Check(read(in, bytes.data(), bytes.size()) == (ssize_t)bytes.size(), from);
    close(in);
    WriteFile(to, bytes.data(), bytes.size());
}

// KORVANT_BENCH_KEEP=1 leaves the boards for a closer look (a profiler).
static void RemoveBoard(const Board *b)
{
    const char *keep = getenv("KORVANT_BENCH_KEEP");
    if (keep != nullptr && strcmp(keep, "1") == 0) {
        fprintf(stderr, "board kept: %s\n", b->home);
        return;
    }
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", b->home);
    if (system(command) != 0)
        fprintf(stderr, "could not remove %s\n", b->home);
}

// ---- Running one command ---------------------------------------------------------

enum Output { PIPED, TERMINAL };

struct Outcome {
    double seconds;
    long maxRssKiB;
    int status;
    std::string text;  // what the command wrote, when asked for
};

// Runs `argv` in `dir` with standard output on a pipe or on an 80 x 25
// pseudo-terminal, drained while it runs; times it from fork to reaping.
static Outcome Run(const char *dir, const std::vector<const char *> &args, Output output, bool keepText)
{
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);

    int reader = -1, writer = -1;
    if (output == TERMINAL) {
        Check(openpty(&reader, &writer, nullptr, nullptr, nullptr) == 0, "openpty");
        struct winsize ws;
        memset(&ws, 0, sizeof ws);
        ws.ws_row = 25;
        ws.ws_col = 80;
        Check(ioctl(writer, TIOCSWINSZ, &ws) == 0, "TIOCSWINSZ");
    } else {
        int fds[2];
        Check(pipe(fds) == 0, "pipe");
        reader = fds[0];
        writer = fds[1];
    }
    Outcome result;
    double start = Seconds();
    pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        close(reader);
        if (output == TERMINAL) {
            if (login_tty(writer) != 0)
                _exit(126);
            const char *term = getenv("TERM");
            if (term == nullptr || term[0] == '\0' || strcmp(term, "dumb") == 0)
                setenv("TERM", "xterm", 1);
        } else {
            dup2(writer, 1);
            close(writer);
        }
        if (chdir(dir) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(writer);
    char buffer[65536];
    for (;;) {
        ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
            if (keepText)
                result.text.append(buffer, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;  // end of the pipe, or EIO once the terminal's last holder is gone
    }
    close(reader);
    int status = 0;
    struct rusage usage;
    Check(wait4(child, &status, 0, &usage) == child, "wait4");
    result.seconds = Seconds() - start;
    result.maxRssKiB = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

struct Commands {
    const char *program;
    char pinCores[32];  // "" when the runs cannot be pinned
    int firstFailure;   // exit status of the first failed run, else 0
};

static Outcome RunListing(Commands *c, const Board *b, bool pinned)
{
    std::vector<const char *> args;
    if (pinned) {
        args.push_back("taskset");
        args.push_back("-c");
        args.push_back(c->pinCores);
    }
    args.push_back("/bin/sh");
    args.push_back("-c");
    args.push_back(LISTING);
    Outcome o = Run(b->home, args, PIPED, false);
    if (o.status != 0 && c->firstFailure == 0)
        c->firstFailure = o.status;
    return o;
}

static Outcome RunKorvant(Commands *c, const Board *b, const char *options, bool pinned, Output output)
{
    // Done before Run starts its clock, so rewriting the file is not part of the measured time.
    RestoreLabels(b);
    std::vector<const char *> args;
    if (pinned) {
        args.push_back("taskset");
        args.push_back("-c");
        args.push_back(c->pinCores);
    }
    args.push_back(c->program);
    args.push_back(options);
    // The text is kept for piped runs, where main looks for the comparison count.
    Outcome o = Run(b->home, args, output, output == PIPED);
    if (o.status != 0 && c->firstFailure == 0)
        c->firstFailure = o.status;
    return o;
}

// ---- Peak memory, measured from a small process ----------------------------------

// A forked child counts its parent's pages until its exec, so a run forked
// by this process, which holds boards, would report this process's size.
// The peak memory runs are forked instead by a spawner forked at the start,
// while this process is small: it reads a directory and a program's two
// words, runs them and answers with the run's peak and exit status.
static int SpawnerRequests = -1, SpawnerAnswers = -1;

static void ServeSpawns(int requests, int answers)
{
    char request[8192];
    for (;;) {
        ssize_t n = read(requests, request, sizeof request - 1);
        if (n <= 0)
            _exit(0);
        request[n] = '\0';
        const char *dir = request;
        const char *program = dir + strlen(dir) + 1;
        const char *options = program + strlen(program) + 1;
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, 1) < 0 || chdir(dir) != 0)
                _exit(126);
            execl(program, program, options, (char *)nullptr);
            _exit(127);
        }
        long answer[2] = {-1, 127};
        int status = 0;
        struct rusage usage;
        if (child > 0 && wait4(child, &status, 0, &usage) == child) {
            answer[0] = usage.ru_maxrss;
            answer[1] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (write(answers, answer, sizeof answer) != (ssize_t)sizeof answer)
            _exit(1);
    }
}

static void StartSpawner()
{
    int requests[2], answers[2];
    Check(pipe(requests) == 0 && pipe(answers) == 0, "pipe");
    pid_t spawner = fork();
    Check(spawner >= 0, "fork");
    if (spawner == 0) {
        close(requests[1]);
        close(answers[0]);
        ServeSpawns(requests[0], answers[1]);
    }
    close(requests[0]);
    close(answers[1]);
    SpawnerRequests = requests[1];
    SpawnerAnswers = answers[0];
}

// The peak resident set of one run of `options` on the board, in KiB.
static long PeakOf(Commands *c, const Board *b, const char *options)
{
    RestoreLabels(b);
    char request[8192];
    int n = snprintf(request, sizeof request, "%s%c%s%c%s", b->home, '\0', c->program, '\0', options);
    Check(n > 0 && n < (int)sizeof request, "request");
    Check(write(SpawnerRequests, request, (size_t)n + 1) == n + 1, "spawner");
    long answer[2];
    Check(read(SpawnerAnswers, answer, sizeof answer) == (ssize_t)sizeof answer, "spawner");
    if (answer[1] != 0 && c->firstFailure == 0)
        c->firstFailure = (int)answer[1];
    return answer[0];
}

// Finds the count in the program's report: "Total sort actions : 1234" gives 1234, as atol skips
// the blanks and stops after the digits. A missing field gives -1, which main treats as a missed
// goal.
static long SortComparisons(const std::string &screen)
{
    static const char FIELD[] = "Total sort actions :";
    size_t at = screen.find(FIELD);
    return at == std::string::npos ? -1 : atol(screen.c_str() + at + sizeof FIELD - 1);
}

// ---- The batched lookups -----------------------------------------------------------

// The host path of a label as the platform layer reaches it, through the
// drive folder.
static std::string HostPathOf(const char *dosPath)
{
    // C:\FILES\AREA000 becomes dosdevices/c:/FILES/AREA000. The result is relative, so the board's
    // home must be the working directory. The loop starts behind the letter and colon.
    std::string host = dosPath[0] == 'C' ? "dosdevices/c:" : "dosdevices/d:";
    for (const char *p = dosPath + 2; *p != '\0'; p++)
        host.push_back(*p == '\\' ? '/' : *p);
    return host;
}

struct LookupFigures {
    double fullPathMs;
    double getxattratMs;
    double streamMs;
    double heldStreamMs;
    bool getxattrat;
    int missing;
};

static double TimeLookups(const std::vector<LookaheadRequest> &req, std::vector<LookaheadResult> *out, int window)
{
    double start = Seconds();
    int n = (int)req.size();
    for (int at = 0; at < n; at += window)
        LookaheadFetch(&req[(size_t)at], &(*out)[(size_t)at], std::min(window, n - at));
    return (Seconds() - start) * 1000.0;
}

// As the existence check has them served: a stream by whole paths (or from
// their directories held open), half a window published at a time, each
// answer waited for in order.
static LookaheadRequest *StreamRequests;

// As the check prepares them: from their directories, held open by the stream.
static void FromHeldDirectory(int place)
{
    // The argument is a place in the ring of 1,024 requests, not the running number of the
    // request.
    LookaheadInHeldDirectory(&StreamRequests[place]);
}

static double TimeStream(const std::vector<LookaheadRequest> &all, std::vector<LookaheadResult> *out, bool held)
{
    const int places = 1024, half = places / 2;
    std::vector<LookaheadRequest> req(places);
    std::vector<LookaheadResult> slot(places);
    StreamRequests = req.data();
    int n = (int)all.size();
    LookaheadSettings holding;
    holding.holdDirectories = held ? 1 : 0;
    LookaheadSetForTests(&holding);
    double start = Seconds();
    LookaheadStreamStart(req.data(), slot.data(), places, held ? FromHeldDirectory : nullptr);
    int published = 0;
    for (int seq = 0; seq < n; seq++) {
        if (seq % half == 0) {
            int end = std::min(n, seq == 0 ? places : seq + half);
            for (int k = published; k < end; k++)
                req[(size_t)(k % places)] = all[(size_t)k];
            LookaheadStreamPublish(end);
            published = end;
        }
        (*out)[(size_t)seq] = *LookaheadStreamWait(seq);
    }
    LookaheadStreamStop();
    double ms = (Seconds() - start) * 1000.0;
    LookaheadSetForTests(nullptr);
    return ms;
}

static LookupFigures MeasureLookups(const Board *b, int rounds)
{
    LookupFigures f;
    memset(&f, 0, sizeof f);
    Check(chdir(b->home) == 0, b->home);
    size_t n = b->records.size();
    std::vector<std::string> full(n), names(n), dirs;
    std::vector<int> dirFds;
    std::vector<LookaheadRequest> byPath(n), relative(n);
    for (size_t i = 0; i < n; i++) {
        full[i] = HostPathOf(b->records[i].path);
        size_t slash = full[i].rfind('/');
        std::string dir = full[i].substr(0, slash);
        names[i] = full[i].substr(slash + 1);
        size_t d = (size_t)(std::find(dirs.begin(), dirs.end(), dir) - dirs.begin());
        if (d == dirs.size()) {
            dirs.push_back(dir);
            int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            Check(fd >= 0, dir.c_str());
            dirFds.push_back(fd);
        }
        byPath[i] = {AT_FDCWD, full[i].c_str(), full[i].c_str(), false, false};
        relative[i] = {dirFds[d], names[i].c_str(), full[i].c_str(), false, false};
    }
    std::vector<LookaheadResult> out(n);
    std::vector<double> fullPath, at, stream, heldStream;
    LookaheadSettings byFullPath;  // as on a kernel without getxattrat
    byFullPath.forgoGetxattrat = true;
    for (int round = 0; round <= rounds; round++) {  // round 0 warms up
        LookaheadSetForTests(&byFullPath);
        double a = TimeLookups(byPath, &out, LOOKUP_WINDOW);
        LookaheadSetForTests(nullptr);
        double g = TimeLookups(relative, &out, LOOKUP_WINDOW);
        f.getxattrat = LookaheadNow().getxattrat;
        double t = TimeStream(byPath, &out, false);
        double h = TimeStream(byPath, &out, true);
        if (round > 0) {
            stream.push_back(t);
            heldStream.push_back(h);
            fullPath.push_back(a);
            at.push_back(g);
        }
    }
    for (size_t i = 0; i < n; i++)
        f.missing += out[i].statErrno != 0 ? 1 : 0;
    for (int fd : dirFds)
        close(fd);
    f.fullPathMs = Median(fullPath);
    f.getxattratMs = Median(at);
    f.streamMs = Median(stream);
    f.heldStreamMs = Median(heldStream);
    return f;
}

// ---- The figures -------------------------------------------------------------------

// Busy processes on the cores `pin`: each spins until it is killed.
enum { LOAD_PROCESSES = 8 };

static std::vector<pid_t> StartBusy(const int pin[2], int n)
{
    std::vector<pid_t> busy;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        Check(pid >= 0, "fork");
        if (pid == 0) {
            cpu_set_t two;
            CPU_ZERO(&two);
            CPU_SET(pin[0], &two);
            CPU_SET(pin[1], &two);
            sched_setaffinity(0, sizeof two, &two);
            for (volatile unsigned long spin = 0;; spin++) {
            }
        }
        busy.push_back(pid);
    }
    return busy;
}

static void StopBusy(const std::vector<pid_t> &busy)
{
    for (pid_t pid : busy)
        kill(pid, SIGKILL);
    for (pid_t pid : busy)
        waitpid(pid, nullptr, 0);
}

int main(int argc, char **argv)
{
    const char *binary = argc > 1 ? argv[1] : "build/korvant";
    // On a shared machine the medians of seven rounds moved by a tenth from
    // one run of the benchmark to the next; fifteen hold them closer.
    int rounds = argc > 2 ? atoi(argv[2]) : 15;
    if (rounds < 1)
        rounds = 1;
    char program[4096];
    Check(realpath(binary, program) != nullptr, binary);
    StartSpawner();

    Commands c;
    memset(&c, 0, sizeof c);
    c.program = program;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    Check(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "sched_getaffinity");
    int cores = CPU_COUNT(&allowed);
    int pin[2] = {-1, -1};
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; cpu++)
        if (CPU_ISSET(cpu, &allowed))
            pin[found++] = cpu;
    const char *pinNote = nullptr;
    if (cores < 2)
        pinNote = "skipped: fewer than 2 cores";
    else if (!OnPath("taskset"))
        pinNote = "skipped: taskset (util-linux) is missing";
    else
        snprintf(c.pinCores, sizeof c.pinCores, "%d,%d", pin[0], pin[1]);

    Board small, medium, large, mediumLower, largeLower, one, oneLower;
    MakeBoard(&small, SMALL);
    MakeBoard(&medium, MEDIUM);
    MakeBoard(&large, LARGE);
    MakeBoard(&mediumLower, MEDIUM, SPREAD_LOWER);
    MakeBoard(&largeLower, LARGE, SPREAD_LOWER);
    MakeBoard(&one, LARGE, ONE_DIRECTORY);
    MakeBoard(&oneLower, LARGE, ONE_DIRECTORY_LOWER);
    // Only the records the lookups are measured on stay in this process.
    for (Board *b : {&small, &medium, &mediumLower, &largeLower, &one, &oneLower})
        std::vector<Record>().swap(b->records);

    std::vector<double> listMedium, fdiMedium, listLarge, fdiLarge, listPinned, fdiPinned;
    std::vector<double> sPiped, sTerminal;
    std::vector<double> fdiMediumLower, fdiLargeLower, fdiOne, fdiOneLower;
    long rssSmall = 0, rssLarge = 0, comparisons = -1;
    bool pinning = c.pinCores[0] != '\0';
    for (int round = 0; round <= rounds; round++) {  // round 0 warms up
        bool kept = round > 0;
        Outcome o = RunListing(&c, &medium, false);
        if (kept)
            listMedium.push_back(o.seconds);
        o = RunKorvant(&c, &medium, "FDI", false, PIPED);
        if (kept)
            fdiMedium.push_back(o.seconds);
        o = RunListing(&c, &large, false);
        if (kept)
            listLarge.push_back(o.seconds);
        o = RunKorvant(&c, &large, "FDI", false, PIPED);
        if (kept) {
            fdiLarge.push_back(o.seconds);
            rssLarge = std::max(rssLarge, PeakOf(&c, &large, "FDI"));
            comparisons = SortComparisons(o.text);
        }
        if (pinning) {
            o = RunListing(&c, &large, true);
            if (kept)
                listPinned.push_back(o.seconds);
            o = RunKorvant(&c, &large, "FDI", true, PIPED);
            if (kept)
                fdiPinned.push_back(o.seconds);
        }
        o = RunKorvant(&c, &large, "S", false, PIPED);
        if (kept)
            sPiped.push_back(o.seconds);
        o = RunKorvant(&c, &large, "S", false, TERMINAL);
        if (kept)
            sTerminal.push_back(o.seconds);
        if (kept)
            rssSmall = std::max(rssSmall, PeakOf(&c, &small, "FDI"));
        o = RunKorvant(&c, &mediumLower, "FDI", false, PIPED);
        if (kept)
            fdiMediumLower.push_back(o.seconds);
        o = RunKorvant(&c, &largeLower, "FDI", false, PIPED);
        if (kept)
            fdiLargeLower.push_back(o.seconds);
        o = RunKorvant(&c, &one, "FDI", false, PIPED);
        if (kept)
            fdiOne.push_back(o.seconds);
        o = RunKorvant(&c, &oneLower, "FDI", false, PIPED);
        if (kept)
            fdiOneLower.push_back(o.seconds);
    }
    // The same two cores shared with busy processes, as at night beside a
    // backup and an indexer: the run must slow no more than the listing.
    std::vector<double> listLoaded, fdiLoaded;
    if (pinning) {
        std::vector<pid_t> busy = StartBusy(pin, LOAD_PROCESSES);
        for (int round = 0; round <= rounds; round++) {
            Outcome o = RunListing(&c, &large, true);
            if (round > 0)
                listLoaded.push_back(o.seconds);
            o = RunKorvant(&c, &large, "FDI", true, PIPED);
            if (round > 0)
                fdiLoaded.push_back(o.seconds);
        }
        StopBusy(busy);
    }
    LookupFigures lookups = MeasureLookups(&large, rounds);

    double lm = Median(listMedium), fm = Median(fdiMedium);
    double ll = Median(listLarge), fl = Median(fdiLarge);
    double ratioLarge = fl / ll, growth = fl / fm;
    double log2Factorial = lgamma((double)LARGE + 1.0) / log(2.0);
    double comparisonRatio = comparisons >= 0 ? (double)comparisons / log2Factorial : -1.0;
    long labelFileKiB = (long)((LARGE * sizeof(Record) + 1023) / 1024);
    double sRatio = Median(sTerminal) / Median(sPiped);

    printf("cores                : %d usable (sched_getaffinity); %d rounds after a warm-up, medians\n", cores, rounds);
    printf("board                : %d directory descriptions (%d nested) under C: \\FILES and D: \\UPLOADS,"
           " files, template\n",
           std::min((int)DIRECTORIES, LARGE / 2), large.nested);
    printf("listing              : %s\n", LISTING);
    printf("FDI,  4,096 labels   : %.3f s   listing %.3f s   ratio %.2f\n", fm, lm, fm / lm);
    printf("FDI, 16,383 labels   : %.3f s   listing %.3f s   ratio %.2f   goal <= 1.2 x: %s\n", fl, ll, ratioLarge,
           Verdict(ratioLarge <= 1.2));
    printf("growth 4,096->16,383 : FDI %.2f x   listing %.2f x           goal <= 4.6 x: %s\n", growth, ll / lm,
           Verdict(growth <= 4.6));
    if (pinning) {
        double pl = Median(listPinned), pf = Median(fdiPinned);
        printf("pinned to cores %-4s : FDI %.3f s   listing %.3f s   ratio %.2f   goal <= 1.2 x: %s\n", c.pinCores, pf,
               pl, pf / pl, Verdict(pf / pl <= 1.2));
        double ql = Median(listLoaded), qf = Median(fdiLoaded);
        printf("loaded, %d busy       : FDI %.3f s   listing %.3f s   ratio %.2f   goal <= 2.0 x: %s\n",
               (int)LOAD_PROCESSES, qf, ql, qf / ql, Verdict(qf / ql <= 2.0));
    } else {
        printf("pinned to two cores  : %s\n", pinNote);
        printf("loaded, two cores    : %s\n", pinNote);
    }
    printf("sort comparisons     : %ld = %.3f x log2(N!) (%.0f)             goal <= 1.03 x: %s\n", comparisons,
           comparisonRatio, log2Factorial, Verdict(comparisons >= 0 && comparisonRatio <= 1.03));
    printf("peak memory          : %ld KiB at 500 labels, %ld KiB at 16,383 (label file %ld KiB)"
           "   goal <= %ld KiB: %s\n",
           rssSmall, rssLarge, labelFileKiB, rssSmall + labelFileKiB, Verdict(rssLarge <= rssSmall + labelFileKiB));
    printf("S, 16,383 labels     : terminal 80 x 25 %.3f s   piped %.3f s   ratio %.2f   goal <= 1.2 x: %s\n",
           Median(sTerminal), Median(sPiped), sRatio, Verdict(sRatio <= 1.2));
    printf("lookups, 16,383 paths: stat+getxattr by path %.1f ms   fstatat+%s %.1f ms   (windows of %d)\n",
           lookups.fullPathMs, lookups.getxattrat ? "getxattrat" : "getxattr (no getxattrat)", lookups.getxattratMs,
           (int)LOOKUP_WINDOW);
    printf(
        "lookups, as the run  : %.1f ms from directories held open (%.1f ms by whole paths), served ahead as the run serves them\n",
        lookups.heldStreamMs, lookups.streamMs);
    double lowerMedium = Median(fdiMediumLower), lowerLarge = Median(fdiLargeLower);
    double oneMatched = Median(fdiOne), oneLowerCase = Median(fdiOneLower);
    printf("lower case, 400 dirs : FDI %.3f s   matched case %.3f s   ratio %.2f   goal <= 1.3 x: %s\n", lowerLarge, fl,
           lowerLarge / fl, Verdict(lowerLarge / fl <= 1.3));
    printf("lower case, one dir  : FDI %.3f s   matched case %.3f s   ratio %.2f   goal <= 1.5 x: %s\n", oneLowerCase,
           oneMatched, oneLowerCase / oneMatched, Verdict(oneLowerCase / oneMatched <= 1.5));
    printf("lower case, growth   : FDI %.3f s -> %.3f s = %.2f x (4,096 -> 16,383)   goal <= 4.6 x: %s\n", lowerMedium,
           lowerLarge, lowerLarge / lowerMedium, Verdict(lowerLarge / lowerMedium <= 4.6));
    if (lookups.missing != 0)
        printf("lookups              : %d of the paths were not found\n", lookups.missing);
    if (c.firstFailure != 0)
        printf("exit status          : a run ended with %d\n", c.firstFailure);

    Check(chdir("/") == 0, "/");
    RemoveBoard(&small);
    RemoveBoard(&medium);
    RemoveBoard(&large);
    RemoveBoard(&mediumLower);
    RemoveBoard(&largeLower);
    RemoveBoard(&one);
    RemoveBoard(&oneLower);
    return c.firstFailure == 0 ? 0 : 1;
}
