// Small boards in temporary folders for whole-run tests: a drive folder with
// c: -> drive_c, a file area, a label file and KORVANT.CFG; a run in a child
// process; and readers for what the run left.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "labels/label_file.h"

struct Label {
    std::string path;
    std::string label;
    int32_t stamp;
    int32_t size;
};

// A record from a Label; the bytes behind the NULs are zero unless `filler`
// is given.
LabelRecord MakeRecord(const Label &label, char filler = '\0');

struct RunResult {
    int status;                     // exit status, or -1 when the child died by a signal
    std::string screen;             // the final screen dump (25 lines of UTF-8)
    std::vector<std::string> rows;  // the dump split into its 25 rows
    std::string errors;             // what the run wrote to standard error
    long peakKb;                    // the child's peak resident set (wait4), in KiB
};

class Board {
public:
    Board();  // a fresh temporary board home
    ~Board();

    std::string home;    // the board home: the run's current directory
    std::string driveC;  // home + "/drive_c"

    // Host path of a DOS-ish relative path under drive_c ("BBS/YAPPLBL.SYS").
    std::string OnC(const std::string &relative) const;
    std::string InHome(const std::string &name) const;

    // KORVANT.CFG from its four entry lines (CR LF line ends).
    void WriteConfig(const std::string &call, const std::string &basePath, const std::string &root1,
                     const std::string &root2);
    // The usual one: PI4KVT, C:\BBS\, "C: \FILES", "C: \UPLOADS".
    void WriteDefaultConfig();

    void MakeDir(const std::string &relativeOnC);
    // A file of `length` bytes under drive_c, its directories made as needed.
    void MakeFile(const std::string &relativeOnC, size_t length);
    void WriteText(const std::string &hostPath, const std::string &bytes);

    // Writes the label file C:\BBS\YAPPLBL.SYS (or `relative` under drive_c).
    void WriteLabels(const std::vector<Label> &labels, const std::string &relative = "BBS/YAPPLBL.SYS");
    void WriteRecords(const std::vector<LabelRecord> &records, const std::string &relative = "BBS/YAPPLBL.SYS");

    // Runs korvant with `args` (argv[1..]) in a child process in `home`;
    // `prepare` runs in the child first (faults, the clock seam).
    RunResult Run(const std::vector<std::string> &args, const std::function<void()> &prepare = nullptr) const;

    // The same with the korvant program itself (main included), as cron
    // starts it: `screen` is all it wrote to standard output. A forked child
    // counts its parent's pages until the exec, so peakKb is at least the
    // test process's own; compare it with a run of a board without the load.
    RunResult RunProgram(const std::vector<std::string> &args, const std::function<void()> &prepare = nullptr) const;
};

// In a run's child: descriptor `fd` (1 or 2) goes to a new file at `hostPath`.
void SendToFile(int fd, const std::string &hostPath);

std::string ReadFile(const std::string &hostPath);
bool FileExists(const std::string &hostPath);
std::vector<LabelRecord> ReadRecords(const std::string &hostPath);
// The 128 bytes of a record, and of records back to back as in a label file.
std::string RecordBytes(const LabelRecord &record);
std::string Bytes(const std::vector<LabelRecord> &records);
std::vector<std::string> RecordPaths(const std::vector<LabelRecord> &records);

// Everything under `root` (itself included, links not followed): for each
// entry its type, mode, size, link target, extended attributes, and for a
// file its modification time and bytes, so that two snapshots compare equal
// only when nothing under `root` was created, removed or changed.
std::map<std::string, std::string> TreeSnapshot(const std::string &root);

// user.DOSATTRIB as stored, "" when there is none.
std::string DosAttrib(const std::string &hostPath);

// CR LF text from lines given with "\n".
std::string Dos(const std::string &text);

// The child of a run set to UTC, so that its dates are those worked out by
// hand.
void InUtc();

// The UTF-8 of a code page 437 byte string (the screen dump's encoding).
std::string Utf8FromCp437(const std::string &bytes);

// Seconds since 1970 of a UTC date and time.
int32_t UtcStamp(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// The code page 437 bytes of a UTF-8 text made by Utf8FromCp437.
std::string Cp437FromUtf8(const std::string &utf8);

// Row `row` (1 to 25) of a run's final screen as 80 code page 437 bytes, the
// blanks that the dump removed put back, so that columns can be indexed.
std::string ScreenRow(const RunResult &run, int row);

// A host file's modification time in seconds since 1970 (set and read back).
void SetModifiedTime(const std::string &hostPath, int64_t secs);
int64_t ModifiedTime(const std::string &hostPath);

// Expected pieces of INDEX.TXT with "\n" line ends (Dos() gives the file's
// CR LF): the header up to the empty line after the previous-run line, with
// `created` and `previous` as they stand in their lines ("15-03-1997,
// 9:05:07"); and the totals block from its empty first line to its last.
std::string IndexHeader(const std::string &created, const std::string &previous);
std::string IndexTotalsBox(int directories, int files, const std::string &previousDate, int newFiles, long totalValue,
                           const std::string &totalUnit, long newValue, const std::string &newUnit);
// Text padded with blanks to `width`: on the right (Left) or on the left
// (Right); longer text stays as it is.
std::string Left(const std::string &text, size_t width);
std::string Right(const std::string &text, size_t width);
// An index entry line, " %-12s %9ld  %02d-%02d-%02d  %c %s\n" spelled out,
// and a directory's total line.
std::string IndexEntryLine(const std::string &name, long size, const std::string &date, char mark,
                           const std::string &description);
std::string IndexTotalLine(long bytes);

// What a report read from disk holds between its header and its END line
// (CR LF as in the file); "" when either is missing.
std::string IndexBody(const std::string &report);

// What one list file should be after a run: there or not, its bytes (CR LF
// already in place), hidden alone or neither hidden nor system.
struct ListState {
    bool present;
    std::string bytes;
    bool hidden;
};
extern const ListState ABSENT;
ListState HiddenWith(const std::string &bytes);
ListState VisibleWith(const std::string &bytes);

// A list that is there is a regular file of its own, never a link.
void ExpectList(const std::string &hostPath, const ListState &want);

// The names in `hostDir` that equal `name` apart from the case of letters;
// and all its names but "." and "..", sorted.
std::vector<std::string> CaselessEntries(const std::string &hostDir, const std::string &name);
std::vector<std::string> AllEntries(const std::string &hostDir);

// A test that works in this process with a fresh board home as its current
// directory; the directory it came from is restored afterwards.
class InBoardHome : public ::testing::Test {
protected:
    Board board;
    void SetUp() override;
    void TearDown() override;

private:
    char previous[4096];
};
