// korvant-labels run as a child on a temporary board, for the tests of
// the label tool: its runs, what a write left beside a file, records given
// byte for byte, and a board's lock held by another process.
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "labeltool/label_store.h"
#include "platform/board_lock.h"

// ---- The program as a child process -------------------------------------------

struct ToolRun {
    int status;  // exit status, -1 when the child died by a signal
    std::string out;
    std::string err;
};

// A korvant-labels started and not yet waited for.
struct ToolChild {
    pid_t pid;
    std::string scratch;  // its standard input, output and error
};

// Starts korvant-labels with `args` in `dir`; `input` is its standard input.
inline ToolChild StartTool(const std::string &dir, const std::vector<std::string> &args, const std::string &input = "")
{
    char pattern[] = "/tmp/korvant-labels-run-XXXXXX";
    std::string scratch = mkdtemp(pattern);
    std::string inPath = scratch + "/in", outPath = scratch + "/out", errPath = scratch + "/err";
    FILE *in = fopen(inPath.c_str(), "wb");
    fwrite(input.data(), 1, input.size(), in);
    fclose(in);
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int fdIn = open(inPath.c_str(), O_RDONLY);
        int fdOut = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fdErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        unsetenv("WINEPREFIX");
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("korvant-labels"));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(KORVANT_LABELS_BINARY, argv.data());
        _exit(127);
    }
    return {child, scratch};
}

inline ToolRun FinishTool(const ToolChild &child)
{
    int wstatus = 0;
    waitpid(child.pid, &wstatus, 0);
    ToolRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::string inPath = child.scratch + "/in", outPath = child.scratch + "/out", errPath = child.scratch + "/err";
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    unlink(inPath.c_str());
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    rmdir(child.scratch.c_str());
    return run;
}

// Runs korvant-labels with `args` in `dir` and waits for it.
inline ToolRun RunTool(const std::string &dir, const std::vector<std::string> &args, const std::string &input = "")
{
    return FinishTool(StartTool(dir, args, input));
}

// The names in the host directory `dir`, sorted: what a failed or racing
// write may have left beside a file shows here.
inline std::vector<std::string> NamesIn(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    for (struct dirent *e = readdir(d); e != nullptr; e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The names in `dir` of new files that a write of a label file left.
inline std::vector<std::string> TemporaryFilesIn(const std::string &dir)
{
    std::vector<std::string> left;
    const std::string suffix = TEMPORARY_SUFFIX;
    for (const std::string &name : NamesIn(dir))
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            left.push_back(name);
    return left;
}

// A record whose every byte is given: `path` and `label` are whole fields
// (padded with NULs to their width), so that tails and missing NULs show.
inline LabelRecord RawRecord(const std::string &path, const std::string &label, int32_t stamp, int32_t size)
{
    LabelRecord record;
    memset(&record, 0, sizeof record);
    memcpy(record.path, path.data(), path.size() < sizeof record.path ? path.size() : sizeof record.path);
    memcpy(record.label, label.data(), label.size() < sizeof record.label ? label.size() : sizeof record.label);
    record.stamp = stamp;
    record.size = size;
    return record;
}

// Holds the lock of `dir` (a DOS path, seen from `home`) in a child process
// until the object goes.
class LockHolder {
public:
    explicit LockHolder(const std::string &dir)
    {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        fflush(stdout);
        child = fork();
        if (child == 0) {
            char answer = DosLockDirectory(dir.c_str()) == 0 ? 'y' : 'n';
            ssize_t done = write(ready[1], &answer, 1);
            char byte;
            done = read(release[0], &byte, 1);
            (void)done;
            _exit(0);
        }
        char answer = 'n';
        if (read(ready[0], &answer, 1) != 1)
            answer = 'n';
        held = answer == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolder()
    {
        char byte = 'x';
        if (write(release[1], &byte, 1) != 1)
            perror("release");
        waitpid(child, nullptr, 0);
        close(release[0]);
        close(release[1]);
    }
    bool held = false;

private:
    int release[2] = {-1, -1};
    pid_t child = -1;
};

// ---- A board for the tool -------------------------------------------------------

class LabelTool : public ::testing::Test {
protected:
    Board board;

    ToolRun Run(const std::vector<std::string> &args, const std::string &input = "")
    {
        return RunTool(board.home, args, input);
    }
    std::string Labels() { return ReadFile(board.OnC("BBS/YAPPLBL.SYS")); }
};
