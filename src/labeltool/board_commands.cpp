// import and drop: the labels of the board of the current directory,
// changed under the board's lock and written back safely. import labels
// only what a DOS board can hold: names of 8 and 3 characters, one entry
// per name regardless of case.
// Divisions, in order:
//   1. Printing what was done
//   2. import: the walk over a directory tree
//   3. import
//   4. drop
#include "labeltool/label_commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "labeltool/archive_descriptions.h"
#include "labeltool/board_home.h"
#include "labeltool/code_page.h"
#include "labeltool/dos_names.h"
#include "labeltool/label_store.h"
#include "labeltool/label_text.h"
#include "labeltool/list_descriptions.h"
#include "labeltool/tool_report.h"
#include "order/label_order.h"
#include "platform/attributes.h"
#include "platform/code_page.h"
#include "platform/dospath.h"
#include "platform/labeltool_support.h"

// ---- 1. Printing what was done -------------------------------------------------

static void PrintChanges(const char *mark, const LabelList &labels)
{
    char line[LABEL_LINE_SIZE];
    for (const LabelRecord &record : labels) {
        FormatLabelLine(&record, false, line);
        printf("%s\t%s\n", mark, line);
    }
}

// False, after a message, when what was printed did not reach standard
// output; the labels are changed all the same.
static bool OutputWritten()
{
    if (fflush(stdout) == 0 && !ferror(stdout))
        return true;
    ToolSay("cannot write standard output");
    return false;
}

// What import and drop begin with: the board found, its lock taken, its
// labels read.
static bool OpenBoardLabels(LabelFileAbsence absence, LabelList *labels)
{
    return FindBoard() && LockBoard() && LoadLabelFile(BoardLabelFile, absence, labels);
}

// ---- 2. import: the walk over a directory tree -----------------------------------

// The board's own lists, which a run writes in every directory.
static const char *const LIST_NAMES[] = {"FILES.BBS", "DESCRIPT.ION"};

// One entry of a directory, kept while the directory is worked through.
struct WalkEntry {
    char name[DOS_ENTRY_NAME_SIZE];
    DirEntryKind kind;
    bool link;
    bool leavesDrive;
    uint8_t attr;
    int64_t size;
    int64_t modified;
    uint64_t device;
    uint64_t inode;
    const WalkEntry *twin;  // another entry of the directory with this name in another case
};

// A path that has a label, in upper case.
struct LabelledPath {
    char path[LABEL_PATH_SIZE];
};

struct DirectoryIdentity {
    uint64_t device;
    uint64_t inode;
};

// A directory searched, and the path its labels have.
struct SearchedDirectory {
    DirectoryIdentity identity;
    char labelDir[LABEL_PATH_SIZE];
};

// What a directory's label is made of: the line of its parent's lists
// that names it, if any, and its modification time.
struct DirectoryLabelSource {
    ListedDescription listed;
    bool hasListed;
    int64_t modified;
};

// A link to a directory, searched once the directories themselves are: a
// directory that a link leads to as well gets its labels under its own path.
struct PendingLink {
    DirectoryIdentity identity;
    char dosDir[LABEL_PATH_SIZE];
    char labelDir[LABEL_PATH_SIZE];
    DirectoryLabelSource source;
};

struct ImportWalk {
    std::vector<LabelledPath> labelled;  // sorted
    LabelList added;
    std::vector<DirectoryIdentity> above;     // those that hold the one imported
    std::vector<DirectoryIdentity> open;      // the directories being walked
    std::vector<SearchedDirectory> searched;  // sorted by device and inode
    std::vector<PendingLink> links;           // in the order found
    long addedFiles, addedDirectories, skipped, present;
    long fromArchives;  // descriptions read inside the files themselves
    bool failed;
};

// The lists of one directory, read when a label first needs them.
struct ListsOnDemand {
    const char *dosDir;
    DirectoryLists lists;
    bool read;
};

static const DirectoryLists *ListsOf(ListsOnDemand *lists)
{
    if (!lists->read) {
        ReadDirectoryLists(lists->dosDir, &lists->lists);
        lists->read = true;
    }
    return &lists->lists;
}

static bool CollectEntry(const DosDirEntry *entry, void *context)
{
    std::vector<WalkEntry> *entries = (std::vector<WalkEntry> *)context;
    WalkEntry kept;
    snprintf(kept.name, sizeof kept.name, "%s", entry->name);
    kept.kind = entry->kind;
    kept.link = entry->link;
    kept.leavesDrive = entry->leavesDrive;
    kept.attr = entry->attr;
    kept.size = entry->size;
    kept.modified = entry->modified;
    kept.device = entry->device;
    kept.inode = entry->inode;
    kept.twin = nullptr;
    entries->push_back(kept);
    return true;
}

// The order of a DOS listing: regardless of case, names that differ only in
// case by their bytes.
static bool NameBefore(const WalkEntry &a, const WalkEntry &b)
{
    int order = CompareIgnoringCase(a.name, b.name);
    return order != 0 ? order < 0 : strcmp(a.name, b.name) < 0;
}

static bool PathBefore(const LabelledPath &a, const LabelledPath &b)
{
    return strcmp(a.path, b.path) < 0;
}

static bool IsLabelled(const ImportWalk *walk, const char *upperPath)
{
    LabelledPath wanted;
    size_t length = strlen(upperPath);
    if (length >= sizeof wanted.path)
        return false;
    memcpy(wanted.path, upperPath, length + 1);
    return std::binary_search(walk->labelled.begin(), walk->labelled.end(), wanted, PathBefore);
}

static bool IsBoardList(const char *name)
{
    for (const char *list : LIST_NAMES)
        if (SameIgnoringCase(name, list))
            return true;
    return false;
}

static int CountComponents(const char *path)
{
    int count = 0;
    bool inComponent = false;
    for (const char *p = path; *p != '\0'; p++) {
        if (*p == '\\') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            count++;
        }
    }
    return count;
}

static int32_t ClampToInt32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : (int32_t)value;
}

// "korvant-labels: <host path of the entry>: <why>", for a name that has no
// DOS path to show; one more name skipped.
static void SayHostEntry(ImportWalk *walk, const char *dosDir, const char *name, const char *why)
{
    char host[PATH_MAX], here[PATH_MAX] = "", shown[PATH_MAX];
    if (!DosHostPath(dosDir, host, sizeof host))
        snprintf(host, sizeof host, "%s", dosDir);
    if (host[0] != '/')
        DosCurrentDirectory(here, sizeof here);
    char full[3 * PATH_MAX];
    snprintf(full, sizeof full, "%s%s%s/%s", here, here[0] != '\0' ? "/" : "", host, name);
    ToolPrintable(full, shown, sizeof shown);
    ToolSay("%s: %s", shown, why);
    walk->skipped++;
}

// False, after its message, for a name that a DOS directory cannot hold
// or cannot hold beside another entry; `outcome` ends the message.
static bool HasDosName(ImportWalk *walk, const char *dosDir, const WalkEntry &entry, const char *outcome)
{
    char why[DOS_ENTRY_NAME_SIZE + 160];
    const char *reason = nullptr;
    if (!IsDosName(entry.name, &reason)) {
        snprintf(why, sizeof why, "not a DOS name (%s); %s", reason, outcome);
    } else if (entry.twin != nullptr) {
        // A DOS name too: the same letters in another case.
        snprintf(why, sizeof why, "differs only in case from %s, which a DOS directory cannot hold both of; %s",
                 entry.twin->name, outcome);
    } else {
        return true;
    }
    SayHostEntry(walk, dosDir, entry.name, why);
    return false;
}

static void UseListedText(const ListedDescription *listed, const char *path, LabelRecord *record)
{
    memcpy(record->label, listed->text, strlen(listed->text));
    if (listed->unheld > 0) {
        char glyph[5];
        uint32_t code = listed->firstUnheld;
        glyph[EncodeUtf8(code, glyph)] = '\0';
        if (listed->unheld == 1)
            ToolSay("%s: U+%04X %s in the description has no code page 437 byte; written as ?", path, (unsigned)code,
                    glyph);
        else
            ToolSay("%s: %d characters of the description have no code page 437 byte (the first U+%04X %s); "
                    "each written as ?",
                    path, listed->unheld, (unsigned)code, glyph);
    }
    if (listed->cut)
        ToolSay("%s: description cut to %d bytes", path, LABEL_TEXT_SIZE - 1);
}

// The label of one file, or a message why it gets none.
static void ImportFile(ImportWalk *walk, const char *dosDir, const char *labelDir, const WalkEntry &file,
                       ListsOnDemand *lists)
{
    const char *name = file.name;
    if ((file.attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) != 0 || IsBoardList(name))
        return;  // a run looks neither at hidden nor at system files
    if (!HasDosName(walk, dosDir, file, "no label added"))
        return;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s\\%s", labelDir, name);
    UpperCaseAscii(path);
    if (IsLabelled(walk, path)) {
        walk->present++;
        return;
    }
    if (strlen(path) > LABEL_PATH_SIZE - 1) {
        ToolSay("%s: longer than the %d bytes of a label path; no label added", path, LABEL_PATH_SIZE - 1);
        walk->skipped++;
        return;
    }
    if (file.size == 0) {
        ToolSay("%s: an empty file, whose label would read as a directory description; no label added", path);
        walk->skipped++;
        return;
    }
    LabelRecord record;
    memset(&record, 0, sizeof record);
    memcpy(record.path, path, strlen(path));
    // The sysop's own line comes first; else the upload's own description.
    const ListedDescription *listed = ListedDescriptionOf(ListsOf(lists), name);
    ListedDescription inside;
    if (listed != nullptr) {
        UseListedText(listed, path, &record);
    } else {
        char dosPath[PATH_MAX];
        snprintf(dosPath, sizeof dosPath, "%s\\%s", dosDir, name);
        if (DescriptionFromArchive(dosPath, path, &inside)) {
            UseListedText(&inside, path, &record);
            walk->fromArchives++;
        }
    }
    record.stamp = ClampToInt32(file.modified);
    record.size = ClampToInt32(file.size);
    walk->added.push_back(record);
    walk->addedFiles++;
}

// The label of a directory that the walk searches, where it has none; a
// drive's root has no entry for a run to find, and so gets none.
static void LabelDirectory(ImportWalk *walk, const char *labelDir, const DirectoryLabelSource *source)
{
    if (strlen(labelDir) <= 2)
        return;
    if (IsLabelled(walk, labelDir)) {
        walk->present++;
        return;
    }
    LabelRecord record;
    memset(&record, 0, sizeof record);
    memcpy(record.path, labelDir, strlen(labelDir));  // shorter than a label path: the walk saw to it
    if (source->hasListed)
        UseListedText(&source->listed, labelDir, &record);
    record.stamp = ClampToInt32(source->modified);
    record.size = 0;
    walk->added.push_back(record);
    walk->addedDirectories++;
}

static void FindDirectoryLabel(ListsOnDemand *parentLists, const char *name, int64_t modified,
                               DirectoryLabelSource *source)
{
    const ListedDescription *listed = ListedDescriptionOf(ListsOf(parentLists), name);
    source->hasListed = listed != nullptr;
    if (listed != nullptr)
        source->listed = *listed;
    source->modified = modified;
}

static bool IdentityBefore(const SearchedDirectory &a, const DirectoryIdentity &b)
{
    return a.identity.device != b.device ? a.identity.device < b.device : a.identity.inode < b.inode;
}

static void ImportDirectory(ImportWalk *walk, const char *dosDir, const char *labelDir);

// Searches a directory, with its label, unless it has been searched
// already (through a loop, or a second link to it), which the walk then
// says.
static void SearchOnce(ImportWalk *walk, const char *dosDir, const char *labelDir, DirectoryIdentity identity,
                       const DirectoryLabelSource *source)
{
    std::vector<SearchedDirectory>::iterator at =
        std::lower_bound(walk->searched.begin(), walk->searched.end(), identity, IdentityBefore);
    if (at != walk->searched.end() && at->identity.device == identity.device && at->identity.inode == identity.inode) {
        ToolSay("%s: the same directory as %s, searched already; not searched", labelDir, at->labelDir);
        walk->skipped++;
        return;
    }
    LabelDirectory(walk, labelDir, source);
    SearchedDirectory searched;
    searched.identity = identity;
    snprintf(searched.labelDir, sizeof searched.labelDir, "%s", labelDir);
    walk->searched.insert(at, searched);
    walk->open.push_back(identity);
    ImportDirectory(walk, dosDir, labelDir);
    walk->open.pop_back();
}

// One subdirectory: searched now, kept for later (a link), or left out with
// a message.
static void ImportSubdirectory(ImportWalk *walk, const char *dosDir, const char *labelDir, const WalkEntry &entry,
                               ListsOnDemand *lists)
{
    // A hidden directory is the sysop's own; its files stay out of the lists.
    if ((entry.attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) != 0)
        return;
    if (!HasDosName(walk, dosDir, entry, "not searched"))
        return;
    char subDos[PATH_MAX], subLabel[PATH_MAX];
    snprintf(subDos, sizeof subDos, "%s\\%s", dosDir, entry.name);
    snprintf(subLabel, sizeof subLabel, "%s\\%s", labelDir, entry.name);
    UpperCaseAscii(subLabel);
    // Its files would be labelled on a drive they are not on, and the run
    // would write its lists there.
    if (entry.leavesDrive) {
        ToolSay("%s: a link out of drive %c:; not searched", subLabel, subLabel[0]);
        walk->skipped++;
        return;
    }
    DirectoryIdentity identity = {entry.device, entry.inode};
    bool loop = false;
    for (const DirectoryIdentity &open : walk->open)
        loop = loop || (open.device == identity.device && open.inode == identity.inode);
    for (const DirectoryIdentity &above : walk->above)
        loop = loop || (above.device == identity.device && above.inode == identity.inode);
    if (loop) {
        ToolSay("%s: a link back to a directory above it; not searched", subLabel);
        walk->skipped++;
        return;
    }
    // A file below needs a backslash and a name, and a level of its own.
    if (strlen(subLabel) + 2 > LABEL_PATH_SIZE - 1 || CountComponents(subLabel) >= MAX_COMPONENTS) {
        ToolSay("%s: deeper than a label path reaches; not searched", subLabel);
        walk->skipped++;
        return;
    }
    DirectoryLabelSource source;
    FindDirectoryLabel(lists, entry.name, entry.modified, &source);
    if (!entry.link) {
        SearchOnce(walk, subDos, subLabel, identity, &source);
        return;
    }
    PendingLink link;
    link.identity = identity;
    // Both as long as subLabel, which fits.
    snprintf(link.dosDir, sizeof link.dosDir, "%.*s", (int)sizeof link.dosDir - 1, subDos);
    snprintf(link.labelDir, sizeof link.labelDir, "%.*s", (int)sizeof link.labelDir - 1, subLabel);
    link.source = source;
    walk->links.push_back(link);
}

// Works through one directory: its files in the order of their names, then
// its subdirectories. `dosDir` is the directory as the host finds it,
// `labelDir` the same in upper case, as labels write it.
static void ImportDirectory(ImportWalk *walk, const char *dosDir, const char *labelDir)
{
    std::vector<WalkEntry> entries;
    errno = 0;
    if (DosListDirectory(dosDir, CollectEntry, &entries) != 0) {
        ToolFileFailure("cannot read the directory", dosDir, errno != 0 ? errno : EIO);
        walk->failed = true;
        return;
    }
    std::sort(entries.begin(), entries.end(), NameBefore);
    // Sorted, the names that differ only in case stand side by side.
    for (size_t i = 1; i < entries.size(); i++)
        if (SameIgnoringCase(entries[i - 1].name, entries[i].name)) {
            entries[i].twin = &entries[i - 1];
            if (entries[i - 1].twin == nullptr)
                entries[i - 1].twin = &entries[i];
        }
    ListsOnDemand lists;
    lists.dosDir = dosDir;
    lists.read = false;
    for (const WalkEntry &entry : entries)
        if (entry.kind == DOS_ENTRY_FILE && !IsBoardList(entry.name))
            ImportFile(walk, dosDir, labelDir, entry, &lists);
    for (const WalkEntry &entry : entries)
        if (entry.kind == DOS_ENTRY_DIRECTORY)
            ImportSubdirectory(walk, dosDir, labelDir, entry, &lists);
}

// The tree under `dosDir`, then the directories its links lead to, each
// searched once.
static void ImportTree(ImportWalk *walk, const char *dosDir, const char *labelDir, DirectoryIdentity top,
                       const DirectoryLabelSource *topSource)
{
    SearchOnce(walk, dosDir, labelDir, top, topSource);
    for (size_t i = 0; i < walk->links.size(); i++) {
        PendingLink link = walk->links[i];  // the vector grows under the search
        SearchOnce(walk, link.dosDir, link.labelDir, link.identity, &link.source);
    }
}

// A link to a directory above the one imported would search it again.
static void FindDirectoriesAbove(ImportWalk *walk, const char *folded)
{
    char above[PATH_MAX];
    for (const char *p = folded; *p != '\0'; p++) {
        if (*p != '\\')
            continue;
        size_t length = (size_t)(p - folded);
        memcpy(above, folded, length);
        above[length] = '\0';
        DirectoryIdentity identity;
        if (DosDirectoryIdentity(above, &identity.device, &identity.inode) == 0)
            walk->above.push_back(identity);
    }
}

// ---- 3. import ------------------------------------------------------------------

static const char *Plural(long n, const char *one, const char *more)
{
    return n == 1 ? one : more;
}

// False, after a message, when a component of the folded `dosDir` is no
// DOS name: a run could not find the labels below it.
static bool AllDosNames(const char *dosDir, const char *folded)
{
    char component[LABEL_PATH_SIZE];
    const char *p = folded + 2;
    while (*p != '\0') {
        p++;  // the backslash
        size_t length = strcspn(p, "\\");
        snprintf(component, sizeof component, "%.*s", (int)(length < sizeof component ? length : sizeof component - 1),
                 p);
        const char *reason = nullptr;
        if (!IsDosName(component, &reason)) {
            char shown[LABEL_PATH_SIZE * 4];
            ToolPrintable(component, shown, sizeof shown);
            ToolSay("%s: %s is not a DOS name (%s)", dosDir, shown, reason);
            return false;
        }
        p += length;
    }
    return true;
}

// What the directory imported gets as its label: its line in the lists
// of the directory that holds it.
static void FindTopLabel(const char *folded, int64_t modified, DirectoryLabelSource *source)
{
    source->hasListed = false;
    source->modified = modified;
    const char *last = strrchr(folded, '\\');
    if (last == nullptr)
        return;
    char parent[PATH_MAX];
    snprintf(parent, sizeof parent, "%.*s", (int)(last - folded), folded);
    ListsOnDemand lists;
    lists.dosDir = parent;
    lists.read = false;
    FindDirectoryLabel(&lists, last + 1, modified, source);
}

int ImportLabels(const char *dosDir)
{
    char folded[PATH_MAX], labelDir[PATH_MAX];
    if (!FoldDosDirectory(dosDir, folded, sizeof folded)) {
        ToolSay("%s: not a DOS directory with its drive, such as C:\\UPLOADS", dosDir);
        return TOOL_FAILED;
    }
    char drive = (char)(folded[0] & ~0x20);
    if (drive == 'A' || drive == 'B') {
        ToolSay("%s: every run drops the labels of drives A: and B:", dosDir);
        return TOOL_FAILED;
    }
    if (!AllDosNames(dosDir, folded))
        return TOOL_FAILED;
    snprintf(labelDir, sizeof labelDir, "%s", folded);
    UpperCaseAscii(labelDir);
    if (strlen(labelDir) + 2 > LABEL_PATH_SIZE - 1) {
        ToolSay("%s: deeper than a label path reaches", dosDir);
        return TOOL_FAILED;
    }

    LabelList labels;
    if (!OpenBoardLabels(LABELS_MAY_BE_MISSING, &labels))
        return TOOL_FAILED;
    ImportWalk walk;
    walk.failed = false;
    walk.addedFiles = walk.addedDirectories = walk.skipped = walk.present = walk.fromArchives = 0;
    for (const LabelRecord &record : labels) {
        LabelledPath labelled;
        LabelPathText(&record, labelled.path);
        UpperCaseAscii(labelled.path);
        walk.labelled.push_back(labelled);
    }
    std::sort(walk.labelled.begin(), walk.labelled.end(), PathBefore);
    uint64_t device, inode;
    int64_t modified = 0;
    errno = 0;
    if (DosDirectoryIdentity(folded, &device, &inode, &modified) != 0) {
        ToolFileFailure("cannot read the directory", dosDir, errno != 0 ? errno : EIO);
        return TOOL_FAILED;
    }
    FindDirectoriesAbove(&walk, folded);
    DirectoryLabelSource topSource;
    FindTopLabel(folded, modified, &topSource);
    ImportTree(&walk, folded, labelDir, {device, inode}, &topSource);
    if (walk.failed)
        return TOOL_FAILED;

    if (labels.size() + walk.added.size() > MAX_LABELS) {
        ToolSay("%zu labels and %zu more would be more than the %d that a run of korvant takes; nothing added",
                labels.size(), walk.added.size(), MAX_LABELS);
        return TOOL_FAILED;
    }
    if (!walk.added.empty()) {
        labels.insert(labels.end(), walk.added.begin(), walk.added.end());
        if (!SaveLabelFile(BoardLabelFile, labels))
            return TOOL_FAILED;
        PrintChanges(MARK_ADDED, walk.added);
    }
    long added = walk.addedFiles + walk.addedDirectories;
    printf("%ld %s added (%ld %s, %ld %s); %ld %s skipped; %ld %s already present; %ld %s from archives\n", added,
           Plural(added, "label", "labels"), walk.addedFiles, Plural(walk.addedFiles, "file", "files"),
           walk.addedDirectories, Plural(walk.addedDirectories, "directory", "directories"), walk.skipped,
           Plural(walk.skipped, "name", "names"), walk.present, Plural(walk.present, "label", "labels"),
           walk.fromArchives, Plural(walk.fromArchives, "description", "descriptions"));
    return OutputWritten() ? TOOL_DONE : TOOL_FAILED;
}

// ---- 4. drop --------------------------------------------------------------------

// True when `path` is `prefix` or lies below it, regardless of case.
static bool AtOrBelow(const char *path, const char *prefix)
{
    size_t length = strlen(prefix);
    return StartsWithIgnoringCase(path, prefix) && (path[length] == '\0' || path[length] == '\\');
}

int DropLabels(const char *prefix, bool dryRun)
{
    char dosPrefix[LABEL_PATH_SIZE + 1], reason[160];
    if (!Cp437FromArgument(prefix, dosPrefix, sizeof dosPrefix, reason, sizeof reason)) {
        ToolSay("%s: %s", prefix, reason);
        return TOOL_FAILED;
    }
    for (char *p = dosPrefix; *p != '\0'; p++)
        if (*p == '/')
            *p = '\\';
    // "C:\OLD\" is the directory C:\OLD, and "C:\" the drive.
    size_t length = strlen(dosPrefix);
    while (length > 0 && dosPrefix[length - 1] == '\\')
        dosPrefix[--length] = '\0';
    if (dosPrefix[0] == '\0') {
        ToolSay("an empty prefix would drop every label");
        return TOOL_FAILED;
    }

    // A dry run changes nothing, and so needs no lock: the label file it
    // reads is whole at every instant.
    LabelList labels, kept, dropped;
    bool opened = dryRun ? FindBoard() && LoadLabelFile(BoardLabelFile, LABELS_MUST_EXIST, &labels)
                         : OpenBoardLabels(LABELS_MUST_EXIST, &labels);
    if (!opened)
        return TOOL_FAILED;
    for (const LabelRecord &record : labels) {
        char path[LABEL_PATH_SIZE];
        LabelPathText(&record, path);
        if (AtOrBelow(path, dosPrefix))
            dropped.push_back(record);
        else
            kept.push_back(record);
    }
    if (dropped.empty())
        ToolSay("no label is %s or lies below it; %s left as it was", prefix, BoardLabelFile);
    else if (!dryRun && !SaveLabelFile(BoardLabelFile, kept))
        return TOOL_FAILED;
    PrintChanges(MARK_DROPPED, dropped);
    long count = (long)dropped.size();
    printf("%ld %s %s\n", count, Plural(count, "label", "labels"), dryRun ? "would be dropped" : "dropped");
    return OutputWritten() ? TOOL_DONE : TOOL_FAILED;
}
