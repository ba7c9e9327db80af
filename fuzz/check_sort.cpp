// The check pass and the sort over a scratch board: the input is the board's
// YAPPLBL.SYS, run once without and once with KeepAll (option T).
//
// Checked against what the lookup finds for each label beforehand:
// YAPPLBL.SYS stays as it was; the run stops exactly when the file is no
// whole number of records, holds none or keeps none, with that message on
// the status row; otherwise YAPPLBL.TMP holds the kept labels in file order
// (floppy labels dropped, found ones with the size of their entry), the
// counters agree, and the sorted table is a permutation of the records in
// order. A label that names YAPPLBL.TMP or YAPPLBL.NEW themselves, which
// change while the pass looks, is found or not as the moment decides: with
// one of those only the counts and the table are checked.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "order/label_order.h"
#include "platform/attributes.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"
#include "runstate/screen_places.h"

static const char SYS_HOST[] = "drive_c/BBS/YAPPLBL.SYS";
static const char TMP_HOST[] = "drive_c/BBS/YAPPLBL.TMP";
static const char NEW_HOST[] = "drive_c/BBS/YAPPLBL.NEW";

// The file area of the scratch board: the sample board's files, and a few
// entries that the lookup must tell apart (an empty file, a name in another
// case, a hidden file, a directory link, a named pipe, an empty directory).
static void MakeFileArea()
{
    MakeDriveC();
    static const char *const DIRS[] = {
        "drive_c/BBS",        "drive_c/FILES",   "drive_c/FILES/HAM",     "drive_c/FILES/HAM/DOS",
        "drive_c/FILES/TEXT", "drive_c/UPLOADS", "drive_c/UPLOADS/empty",
    };
    for (const char *dir : DIRS)
        MakeHostDir(dir);
    static const struct {
        const char *path;
        size_t size;
    } FILES[] = {
        {"drive_c/FILES/README.TXT", 300},
        {"drive_c/FILES/RULES.TXT", 345},
        {"drive_c/FILES/HAM/BANDPLAN.TXT", 1024},
        {"drive_c/FILES/HAM/QSLCARD.TXT", 338},
        {"drive_c/FILES/HAM/DOS/BAYCOM.DOC", 353},
        {"drive_c/FILES/HAM/DOS/PACKET.TXT", 316},
        {"drive_c/FILES/TEXT/HISTORY.TXT", 250},
        {"drive_c/FILES/TEXT/MODEMS.TXT", 319},
        {"drive_c/FILES/TEXT/NEWUSER.TXT", 303},
        {"drive_c/UPLOADS/BEACONS.TXT", 286},
        {"drive_c/UPLOADS/CONTEST.TXT", 309},
        {"drive_c/UPLOADS/LOGBOOK.TXT", 411},
        {"drive_c/FILES/EMPTY.ZIP", 0},
        {"drive_c/FILES/mixed.Zip", 77},
        {"drive_c/FILES/HIDDEN.ZIP", 12},
    };
    std::vector<char> bytes(2048, 'k');
    for (const auto &file : FILES)
        WriteHostFile(file.path, bytes.data(), file.size);
    // Where the file system keeps no extended attributes the file is simply
    // not hidden; the lookup decides either way.
    setxattr("drive_c/FILES/HIDDEN.ZIP", "user.DOSATTRIB", "0x2", 3, 0);
    MakeHostLink("HAM", "drive_c/FILES/LINKED");
    if (mkfifo("drive_c/FILES/PIPE.ZIP", 0644) != 0) {
        perror("mkfifo");
        abort();
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnterScratchHome("check_sort");
    MakeFileArea();
    return 0;
}

static std::vector<uint8_t> ReadHost(const char *path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

static void CheckAndSort(void *)
{
    OpenLabelFiles();
    CheckExistence();
    SortLabels();
}

// What the run leaves open when it stops, closed so that the next input
// starts clean. A stop in the check leaves its look-ahead workers running
// over the drive table that the next input's reset clears.
static void CloseLeftovers()
{
    DosLookAheadDone();
    FILE **streams[] = {&LabelSource, &TempLabels, &NewLabels};
    for (FILE **stream : streams)
        if (*stream != nullptr) {
            DosClose(*stream);
            *stream = nullptr;
        }
    if (OffsetTable != nullptr)
        ReleaseOffsetTable();
    unlink(TMP_HOST);
    unlink(NEW_HOST);
}

static bool StatusShows(const char *message)
{
    char row[CONSOLE_COLUMNS + 1];
    ConsoleRowBytes(STATUS_ROW, row);
    return strncmp(row + STATUS_COLUMN - 1, message, strlen(message)) == 0;
}

static void RunPass(const uint8_t *data, size_t size, int keepAll)
{
    ConsoleReset();
    DosPathForget();
    WriteHostFile(SYS_HOST, data, size);
    snprintf(BasePath, sizeof BasePath, "C:\\BBS\\");
    BuildFileNames();
    KeepAll = keepAll;
    count = 0;
    deleted = 0;

    // The expected outcome, from the lookup of every label.
    WriteHostFile(TMP_HOST, "", 0);
    WriteHostFile(NEW_HOST, "", 0);
    struct stat tmpSt, newSt;
    FUZZ_CHECK(stat(TMP_HOST, &tmpSt) == 0 && stat(NEW_HOST, &newSt) == 0, "no working files");
    size_t labels = size / LABEL_RECORD_SIZE;
    std::vector<LabelRecord> kept;
    bool namesWorkingFile = false;
    char driveStop[64] = "";
    for (size_t i = 0; i < labels && size % LABEL_RECORD_SIZE == 0; i++) {
        LabelRecord record;
        memcpy(&record, data + i * LABEL_RECORD_SIZE, sizeof record);
        if (record.path[0] == 'A' || record.path[0] == 'B')
            continue;
        char path[LABEL_PATH_SIZE];
        LabelPathText(&record, path);
        // A drive other than A: and B: that is not there stops the pass at
        // its first label.
        unsigned char lower = (unsigned char)(path[0] | 0x20);
        if (path[1] == ':' && lower >= 'c' && lower <= 'z') {
            char where[1];
            DriveState state = DosDriveState(path[0], where, 0);
            if (state != DRIVE_READY) {
                snprintf(driveStop, sizeof driveStop, state == DRIVE_EMPTY ? MSG_DRIVE_EMPTY : MSG_DRIVE_UNREACHABLE,
                         (char)(lower & ~0x20));
                break;
            }
        }
        char host[4096];
        struct stat st;
        if (DosHostPath(path, host, sizeof host) && stat(host, &st) == 0 &&
            ((st.st_dev == tmpSt.st_dev && st.st_ino == tmpSt.st_ino) ||
             (st.st_dev == newSt.st_dev && st.st_ino == newSt.st_ino)))
            namesWorkingFile = true;
        uint8_t attr = 0;
        int32_t entrySize = 0;
        if (DosFindEntry(path, &attr, &entrySize) == LOOKUP_FOUND) {
            record.size = attr == DOS_ATTR_DIRECTORY ? 0 : entrySize;
            kept.push_back(record);
        } else if (keepAll) {
            kept.push_back(record);
        }
    }
    const char *expectedStop = nullptr;
    if (size % LABEL_RECORD_SIZE != 0)
        expectedStop = MSG_BAD_SYS;
    else if (labels == 0 || labels > MAX_LABELS)
        expectedStop = MSG_MALLOC;
    else if (driveStop[0] != '\0')
        expectedStop = driveStop;
    else if (kept.empty() && !namesWorkingFile)
        expectedStop = MSG_MALLOC;

    int status = 0;
    bool completed = RunCaught(CheckAndSort, nullptr, &status);

    std::vector<uint8_t> sys = ReadHost(SYS_HOST);
    FUZZ_CHECK(sys.size() == size && (size == 0 || memcmp(sys.data(), data, size) == 0),
               "YAPPLBL.SYS changed by the check pass");
    if (expectedStop != nullptr) {
        FUZZ_CHECK(!completed, "the run went on with %zu bytes, %zu labels kept", size, kept.size());
        FUZZ_CHECK(status == EXIT_STOPPED, "stopped with status %d", status);
        FUZZ_CHECK(StatusShows(expectedStop), "the status row does not show \"%s\"", expectedStop);
        CloseLeftovers();
        return;
    }
    if (namesWorkingFile && !completed) {
        FUZZ_CHECK(status == EXIT_STOPPED && StatusShows(MSG_MALLOC), "stopped with status %d", status);
        CloseLeftovers();
        return;
    }
    FUZZ_CHECK(completed, "the run stopped with status %d over %zu labels, %zu kept", status, labels, kept.size());
    FUZZ_CHECK((size_t)(count + deleted) == labels, "count %d and deleted %d of %zu labels", (int)count, (int)deleted,
               labels);
    std::vector<uint8_t> tmp = ReadHost(TMP_HOST);
    FUZZ_CHECK(tmp.size() == (size_t)count * sizeof(LabelRecord), "YAPPLBL.TMP of %zu bytes for %d labels", tmp.size(),
               (int)count);
    if (!namesWorkingFile) {
        FUZZ_CHECK((size_t)count == kept.size(), "count %d, %zu labels kept", (int)count, kept.size());
        FUZZ_CHECK(memcmp(tmp.data(), kept.data(), tmp.size()) == 0,
                   "YAPPLBL.TMP is not the %zu kept labels in file order", kept.size());
    }
    FUZZ_CHECK(NewLabels != nullptr && DosLength(NewLabels) == 0, "YAPPLBL.NEW is not open and empty");

    std::vector<bool> seen((size_t)count, false);
    for (int32_t i = 0; i < count; i++) {
        int32_t offset = OffsetTable[i];
        FUZZ_CHECK(offset >= 0 && offset % LABEL_RECORD_SIZE == 0 && offset / LABEL_RECORD_SIZE < count &&
                       !seen[(size_t)(offset / LABEL_RECORD_SIZE)],
                   "entry %d of the sorted table is offset %d", (int)i, (int)offset);
        seen[(size_t)(offset / LABEL_RECORD_SIZE)] = true;
    }
    for (int32_t i = 0; i + 1 < count; i++)
        FUZZ_CHECK(CompareLabels(OffsetTable[i], OffsetTable[i + 1]) <= 0, "sorted entries %d and %d are out of order",
                   (int)i, (int)i + 1);
    CloseLeftovers();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunPass(data, size, 0);
    RunPass(data, size, 1);
    return 0;
}
