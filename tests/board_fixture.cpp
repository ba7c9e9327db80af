/*
 * Builds a throwaway drive tree, runs the program over it in a forked child, and reads back what
 * the child left, beside helpers that spell out the bytes to expect. A Board makes its tree when
 * constructed and removes it when destroyed; between the two, the caller writes configuration,
 * label records and files, then starts a run. Run calls RunMaintenance inside the child, while
 * RunProgram execs the built binary; both wait in WaitForRun and split the captured output into
 * rows. The child works on a copy of the memory, so whatever `prepare` changes there never reaches
 * the test process.
 */
#include "board_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "index/index_frame.h"
#include "platform/dospath.h"
#include "run/run_sequence.h"

LabelRecord MakeRecord(const Label &label, char filler)
{
    LabelRecord record;
    // Filling the whole record first gives a known value to the bytes behind each NUL, so records
    // can be compared as raw bytes.
    memset(&record, filler, sizeof record);
    memset(record.path, filler, sizeof record.path);
    // A longer path is cut to leave room for its NUL: of 100 bytes the first 79 are kept and the
    // NUL goes to index 79. The label is cut the same way at 39.
    size_t pathLength = label.path.size() < 79 ? label.path.size() : 79;
    memcpy(record.path, label.path.data(), pathLength);
    record.path[pathLength] = '\0';
    size_t labelLength = label.label.size() < 39 ? label.label.size() : 39;
    memcpy(record.label, label.label.data(), labelLength);
    record.label[labelLength] = '\0';
    record.stamp = label.stamp;
    record.size = label.size;
    return record;
}

// Makes each missing level in turn: "/tmp/a//b" tries "/tmp", "/tmp/a" and "/tmp/a/b". The result
// of mkdir is ignored because upper levels usually exist already.
static void MakeDirs(const std::string &path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    // An absolute path gives an empty first part, which the loop skips; without this slash the
    // folders would land under the current directory.
    if (!path.empty() && path[0] == '/')
        partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += part;
        mkdir(partial.c_str(), 0755);
        partial += "/";
    }
}

Board::Board()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/korvant-board-XXXXXX";
    home = mkdtemp(pattern);
    driveC = home + "/drive_c";
    MakeDirs(driveC + "/BBS");
    MakeDirs(home + "/dosdevices");
    // The link target is relative to the dosdevices folder, so it leads to this board's own
    // drive_c.
    if (symlink("../drive_c", (home + "/dosdevices/c:").c_str()) != 0)
        perror("symlink");
}

Board::~Board()
{
    // Write permission comes back first, because a test may have left read-only directories whose
    // entries rm could not remove.
    std::string command = "chmod -R u+w '" + home + "' 2>/dev/null; rm -rf '" + home + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", home.c_str());
}

std::string Board::OnC(const std::string &relative) const
{
    return driveC + "/" + relative;
}
std::string Board::InHome(const std::string &name) const
{
    return home + "/" + name;
}

void InUtc()
{
    // "UTC0" is a complete zone rule with offset zero, so no zone database is needed; tzset makes
    // the C library take it up.
    setenv("TZ", "UTC0", 1);
    tzset();
}

// Puts a CR before every LF without looking for one already there, so "a\r\n" would become
// "a\r\r\n"; pass text with bare "\n" only.
std::string Dos(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void Board::WriteConfig(const std::string &call, const std::string &basePath, const std::string &root1,
                        const std::string &root2)
{
    WriteText(InHome("KORVANT.CFG"),
              Dos("# Korvant configuration\n" + call + "\n" + basePath + "\n" + root1 + "\n" + root2 + "\n"));
}

void Board::WriteDefaultConfig()
{
    WriteConfig("PI4KVT", "C:\\BBS\\", "C: \\FILES", "C: \\UPLOADS");
}

void Board::MakeDir(const std::string &relativeOnC)
{
    MakeDirs(OnC(relativeOnC));
}

void Board::MakeFile(const std::string &relativeOnC, size_t length)
{
    std::string host = OnC(relativeOnC);
    // OnC puts a slash after drive_c, so one is always found, even for a file directly in the
    // drive's root.
    size_t slash = host.rfind('/');
    MakeDirs(host.substr(0, slash));
    WriteText(host, std::string(length, 'x'));
}

void Board::WriteText(const std::string &hostPath, const std::string &bytes)
{
    // Replaces an existing file and writes the bytes unchanged. The directory must exist by now;
    // MakeFile and WriteRecords make it before they call this.
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

void Board::WriteRecords(const std::vector<LabelRecord> &records, const std::string &relative)
{
    std::string bytes;
    // Records go out as their memory image, so the file has the struct's own layout and the host's
    // byte order.
    for (const LabelRecord &record : records)
        bytes.append((const char *)&record, sizeof record);
    std::string host = OnC(relative);
    MakeDirs(host.substr(0, host.rfind('/')));
    WriteText(host, bytes);
}

void Board::WriteLabels(const std::vector<Label> &labels, const std::string &relative)
{
    std::vector<LabelRecord> records;
    for (const Label &label : labels)
        records.push_back(MakeRecord(label));
    WriteRecords(records, relative);
}

static RunResult WaitForRun(pid_t child)
{
    int wstatus = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    RunResult result;
    // An exit code is passed on as it is; a child killed by a signal, or a failed wait, gives -1.
    // The zeroed usage leaves peakKb at 0 if the wait fails.
    result.status = wait4(child, &wstatus, 0, &usage) == child && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.peakKb = usage.ru_maxrss;
    return result;
}

// A final "\n" adds no row: "a\nb\n" gives two rows, and an empty screen gives none.
static void SplitRows(RunResult *result)
{
    std::stringstream lines(result->screen);
    std::string row;
    while (std::getline(lines, row))
        result->rows.push_back(row);
}

void SendToFile(int fd, const std::string &hostPath)
{
    int file = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // From here both descriptors name the same open file, so the first one can be closed.
    dup2(file, fd);
    close(file);
}

// argv of a run: the program's name, then `args`.
static std::vector<char *> CommandLine(const std::vector<std::string> &args)
{
    // The pointers lead into `args`, which must stay alive and unchanged while argv is in use.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("korvant"));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

RunResult Board::Run(const std::vector<std::string> &args, const std::function<void()> &prepare) const
{
    std::string screenPath = home + "/.screen";
    std::string errorsPath = home + "/.errors";
    // Output still buffered here would be copied by the fork, and the child would write it again,
    // into the capture.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(home.c_str()) != 0)
            _exit(127);
        SendToFile(1, screenPath);
        SendToFile(2, errorsPath);
        unsetenv("WINEPREFIX");
        // The fork copied this process's memory, so this is needed after the move to the board's
        // home; RunProgram does without it, since an exec starts with fresh memory.
        DosPathForget();
        if (prepare)
            prepare();
        std::vector<char *> argv = CommandLine(args);
        // exit, not _exit, so that buffered output is flushed into the capture files. The closing
        // null is not counted in argc: two arguments make 3.
        exit(RunMaintenance((int)args.size() + 1, argv.data()));
    }
    RunResult result = WaitForRun(child);
    result.screen = ReadFile(screenPath);
    result.errors = ReadFile(errorsPath);
    // Both captures lie inside the board during the run; removing them keeps them out of a
    // snapshot taken afterwards.
    unlink(screenPath.c_str());
    unlink(errorsPath.c_str());
    SplitRows(&result);
    return result;
}

static std::string ReadWhole(FILE *f)
{
    std::string bytes;
    char buf[4096];
    // Parent and child share one file offset, which the child's output has moved to the end.
    fseek(f, 0, SEEK_SET);
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    return bytes;
}

RunResult Board::RunProgram(const std::vector<std::string> &args, const std::function<void()> &prepare) const
{
    // Unlinked files outside the board, so that a snapshot of the board
    // sees nothing of the capture.
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        // A capture file that could not be made is reported by the child as status 127, so the
        // parent still has a child to wait for.
        if (out == nullptr || err == nullptr || chdir(home.c_str()) != 0)
            _exit(127);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        unsetenv("WINEPREFIX");
        // Only what survives an exec reaches the program, such as the environment, resource limits
        // and open descriptors; changes to variables are lost.
        if (prepare)
            prepare();
        std::vector<char *> argv = CommandLine(args);
        execv(KORVANT_BINARY, argv.data());
        _exit(127);
    }
    RunResult result = WaitForRun(child);
    if (out != nullptr) {
        result.screen = ReadWhole(out);
        fclose(out);
    }
    if (err != nullptr) {
        result.errors = ReadWhole(err);
        fclose(err);
    }
    SplitRows(&result);
    return result;
}

// A file that cannot be opened gives "", just like an empty one; FileExists tells them apart.
std::string ReadFile(const std::string &hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool FileExists(const std::string &hostPath)
{
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    return lstat(hostPath.c_str(), &st) == 0;
}

std::vector<LabelRecord> ReadRecords(const std::string &hostPath)
{
    std::string bytes = ReadFile(hostPath);
    // Only whole records are read: with records of 128 bytes, a file of 300 gives two and the last
    // 44 bytes are dropped.
    std::vector<LabelRecord> records(bytes.size() / sizeof(LabelRecord));
    if (!records.empty())
        memcpy(records.data(), bytes.data(), records.size() * sizeof(LabelRecord));
    return records;
}

std::string RecordBytes(const LabelRecord &record)
{
    return std::string((const char *)&record, sizeof record);
}

std::string Bytes(const std::vector<LabelRecord> &records)
{
    std::string out;
    for (const LabelRecord &r : records)
        out += RecordBytes(r);
    return out;
}

std::vector<std::string> RecordPaths(const std::vector<LabelRecord> &records)
{
    std::vector<std::string> paths;
    for (const LabelRecord &record : records)
        paths.push_back(std::string(record.path, strnlen(record.path, sizeof record.path)));
    return paths;
}

static std::string Attributes(const std::string &path)
{
    char names[4096];
    ssize_t length = llistxattr(path.c_str(), names, sizeof names);
    std::string out;
    // The names lie back to back, each with its NUL: after "user.a" at 0 the next starts at 7. A
    // failed listing is negative, so the loop does not run.
    for (ssize_t at = 0; at < length; at += (ssize_t)strlen(names + at) + 1) {
        char value[256];
        ssize_t n = lgetxattr(path.c_str(), names + at, value, sizeof value);
        // "?" stands for a value that could not be read, including one longer than the buffer.
        out += std::string(" ") + (names + at) + "=" + (n >= 0 ? std::string(value, (size_t)n) : "?");
    }
    return out;
}

// Adds one entry and, for a directory, everything below it, under names such as "./drive_c/BBS".
// The map sorts by name, so the order in which readdir gives entries does not matter.
static void SnapshotInto(const std::string &path, const std::string &name, std::map<std::string, std::string> *into)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    char mode[16];
    snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
    std::string entry = std::string(mode) + Attributes(path);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no NUL, so the length comes from its result.
        entry = "link -> " + std::string(target, n > 0 ? (size_t)n : 0);
    } else if (S_ISREG(st.st_mode)) {
        // Up to 4096 bytes the content itself is kept, from 4097 on its hash. std::hash need only
        // be stable within one execution, so compare snapshots within a single process.
        entry = "file " + entry + " size " + std::to_string((long long)st.st_size) + " mtime " +
                std::to_string((long long)st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " bytes " +
                (st.st_size <= 4096 ? "\"" + ReadFile(path) + "\""
                                    : std::to_string(std::hash<std::string>()(ReadFile(path))));
    } else if (S_ISDIR(st.st_mode)) {
        // A directory's time tells of an entry made and removed again.
        entry = "dir " + entry + " mtime " + std::to_string((long long)st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec);
        DIR *dir = opendir(path.c_str());
        // Names are collected and the directory closed before going deeper, so nesting does not
        // pile up open descriptors.
        std::vector<std::string> children;
        while (dir != nullptr) {
            struct dirent *e = readdir(dir);
            if (e == nullptr)
                break;
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                children.push_back(e->d_name);
        }
        if (dir != nullptr)
            closedir(dir);
        for (const std::string &child : children)
            SnapshotInto(path + "/" + child, name + "/" + child, into);
    } else {
        entry = (S_ISFIFO(st.st_mode) ? "fifo " : "other ") + entry;
    }
    (*into)[name] = entry;
}

std::map<std::string, std::string> TreeSnapshot(const std::string &root)
{
    std::map<std::string, std::string> snapshot;
    SnapshotInto(root, ".", &snapshot);
    return snapshot;
}

std::string DosAttrib(const std::string &hostPath)
{
    char value[64];
    ssize_t length = getxattr(hostPath.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (length <= 0)
        return "";
    // The value's length comes from getxattr; strnlen drops a stored NUL, so the four bytes
    // "0x2\0" give "0x2".
    return std::string(value, strnlen(value, (size_t)length));
}

// Entry i is the glyph of byte 0x80 + i. One function indexes the table and the other searches it,
// so the order must stay.
static const char *const CP437_HIGH[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö", "ò",
    "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½",
    "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴",
    "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ",
    "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

std::string Utf8FromCp437(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x80)
            out += CP437_HIGH[c - 0x80];
        else
            out += (char)c;
    }
    return out;
}

int32_t UtcStamp(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    // struct tm counts years from 1900 and months from 0: March 1997 is 97 and 2. timegm reads the
    // fields as UTC whatever TZ says.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (int32_t)timegm(&t);
}

std::string Cp437FromUtf8(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = (unsigned char)utf8[i];
        // The lead byte gives the length of the sequence. "█" starts with 0xE2, so three bytes are
        // taken; they match entry 91, which gives 0xDB.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string glyph = utf8.substr(i, length);
        i += length;
        if (length == 1) {
            out += glyph;
            continue;
        }
        // A glyph that is not in the table becomes "?", so each glyph still takes one column.
        char byte = '?';
        for (int c = 0; c < 128; c++) {
            if (glyph == CP437_HIGH[c]) {
                byte = (char)(0x80 + c);
                break;
            }
        }
        out += byte;
    }
    return out;
}

std::string ScreenRow(const RunResult &run, int row)
{
    std::string bytes;
    if (row >= 1 && (size_t)row <= run.rows.size())
        bytes = Cp437FromUtf8(run.rows[(size_t)row - 1]);
    // Padding follows the conversion because only then is a column one byte. A row outside the
    // dump comes back as 80 blanks.
    bytes.resize(80, ' ');
    return bytes;
}

void SetModifiedTime(const std::string &hostPath, int64_t secs)
{
    struct timespec times[2];
    times[0].tv_sec = (time_t)secs;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, hostPath.c_str(), times, 0) != 0)
        perror("utimensat");
}

int64_t ModifiedTime(const std::string &hostPath)
{
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return -1;
    return (int64_t)st.st_mtim.tv_sec;
}

std::string IndexHeader(const std::string &created, const std::string &previous)
{
    std::string title;
    for (int i = 0; i < INDEX_TITLE_LENGTH; i++)
        title += (char)(TitleWords[i] / 2);
    return "\n\xD5" + std::string(77, '\xCD') + "\xB8\n" + title + "\n\xC0" + std::string(77, '\xC4') +
           "\xD9\n\n  Korvant created at " + created + ".\n  Previous Korvant " + previous + ".\n\n";
}

static std::string RightAligned(const std::string &text, size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string IndexTotalsBox(int directories, int files, const std::string &previousDate, int newFiles, long totalValue,
                           const std::string &totalUnit, long newValue, const std::string &newUnit)
{
    const std::string bar = "\xB3";
    // Each row is 79 bytes, 77 between the borders: the first has 27 of text, 6 of number and 44
    // blanks. The others come out even with an eight-character date and two-character units; a
    // number over six digits pushes the border right.
    return "\n\xD5" + std::string(77, '\xCD') + "\xB8\n" + bar +
           " Total nr of directories : " + RightAligned(std::to_string(directories), 6) + std::string(44, ' ') + bar +
           "\n" + bar + " Total nr of files       : " + RightAligned(std::to_string(files), 6) +
           "      Tot. NEW * files " + previousDate + ": " + RightAligned(std::to_string(newFiles), 6) + "     " + bar +
           "\n" + bar + " Total filesize          : " + RightAligned(std::to_string(totalValue), 6) + " " + totalUnit +
           "   Total filesize NEW files : " + RightAligned(std::to_string(newValue), 6) + " " + newUnit + "  " + bar +
           "\n" + "\xD4" + std::string(77, '\xCD') + "\xBE\n\n";
}

std::string IndexBody(const std::string &report)
{
    size_t previous = report.find("\r\n  Previous Korvant ");
    if (previous == std::string::npos)
        return "";
    size_t start = report.find("\r\n\r\n", previous + 2);
    // The search runs from the back, so similar text earlier in the report is not taken for the
    // end. The marker starts with the CR LF that ends the last body line, so the body comes back
    // without it.
    size_t end = report.rfind("\r\n\r\n\r\n //-- END Korvant --//\r\n\r\n");
    // The four bytes skipped at the start must lie before the end marker: with start at 200, an
    // end at 204 is an empty body and anything less gives "".
    if (start == std::string::npos || end == std::string::npos || end < start + 4)
        return "";
    return report.substr(start + 4, end - start - 4);
}

// The board exists before SetUp and is destroyed after TearDown, so the process has left the
// folder by the time it is removed.
void InBoardHome::SetUp()
{
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(board.home.c_str()), 0);
    DosPathForget();
}

void InBoardHome::TearDown()
{
    ASSERT_EQ(chdir(previous), 0);
}

std::string Left(const std::string &text, size_t width)
{
    // The subtraction is made only for shorter text; unsigned, it would otherwise wrap to a huge
    // count.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string Right(const std::string &text, size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// " %-12s %9ld  %02d-%02d-%02d  %c %s\n", spelled out.
std::string IndexEntryLine(const std::string &name, long size, const std::string &date, char mark,
                           const std::string &description)
{
    // With a name of at most 12 characters, a size of at most 9 digits and an eight-character
    // date, the description starts at index 37.
    return " " + Left(name, 12) + " " + Right(std::to_string(size), 9) + "  " + date + "  " + mark + " " + description +
           "\n";
}

std::string IndexTotalLine(long bytes)
{
    return " Total bytes:" + Right(std::to_string(bytes), 10) + "\n";
}

// ---- The lists a run left ------------------------------------------------------

const ListState ABSENT = {false, "", false};

ListState HiddenWith(const std::string &bytes)
{
    return {true, bytes, true};
}

ListState VisibleWith(const std::string &bytes)
{
    return {true, bytes, false};
}

void ExpectList(const std::string &hostPath, const ListState &want)
{
    // Adds the path to each failure below, since one test may check several lists.
    SCOPED_TRACE(hostPath);
    if (!want.present) {
        EXPECT_FALSE(FileExists(hostPath));
        return;
    }
    struct stat st;
    // A failed ASSERT leaves only this function, skipping the checks that need a regular file; the
    // calling test goes on.
    ASSERT_TRUE(lstat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(hostPath), want.bytes);
    if (want.hidden) {
        EXPECT_EQ(DosAttrib(hostPath), "0x2");  // hidden alone
    } else {
        std::string stored = DosAttrib(hostPath);
        // 0x06 joins hidden (0x02) and system (0x04): "0x20" passes and "0x3" fails. No stored
        // attribute counts as visible.
        EXPECT_TRUE(stored == "" || (strtol(stored.c_str(), nullptr, 16) & 0x06) == 0) << stored;
    }
}

// A null `caseless` takes every name, and a directory that cannot be opened gives none. Names
// differing only in case are all returned, so a caller can detect duplicates; sorting makes the
// result independent of readdir's order.
static std::vector<std::string> EntriesWhere(const std::string &hostDir, const std::string *caseless)
{
    std::vector<std::string> found;
    DIR *dir = opendir(hostDir.c_str());
    if (dir == nullptr)
        return found;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (caseless == nullptr || strcasecmp(e->d_name, caseless->c_str()) == 0)
            found.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> CaselessEntries(const std::string &hostDir, const std::string &name)
{
    return EntriesWhere(hostDir, &name);
}

std::vector<std::string> AllEntries(const std::string &hostDir)
{
    return EntriesWhere(hostDir, nullptr);
}
