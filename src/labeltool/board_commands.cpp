// import and drop: the labels of the board of the current directory,
// changed under the board's lock and written back safely.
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

#include "labeltool/board_home.h"
#include "labeltool/dos_names.h"
#include "labeltool/label_store.h"
#include "labeltool/label_text.h"
#include "labeltool/list_descriptions.h"
#include "labeltool/tool_report.h"
#include "order/label_order.h"
#include "platform/attributes.h"
#include "platform/labeltool_support.h"

// ---- 1. Printing what was done -------------------------------------------------

static void PrintChanges(const char *mark, const LabelList &labels)
{
    char line[LABEL_LINE_SIZE];
    for (const LabelRecord &record : labels) {
        FormatLabelLine(&record, false, line);
        printf("%s\t%s\n", mark, line);
    }
    if (fflush(stdout) != 0 || ferror(stdout))
        ToolSay("cannot write standard output");
}

// What import and drop begin with: the board found, its lock taken, its
// labels read.
static bool OpenBoardLabels(LabelFileAbsence absence, LabelList *labels)
{
    return FindBoard() && LockBoard() && LoadLabelFile(BoardLabelFile, absence, labels);
}

// ---- 2. import: the walk over a directory tree -----------------------------------

// The board's own lists, which a run writes in every directory.
static const char *const LIST_NAMES[] = { "FILES.BBS", "DESCRIPT.ION" };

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

// A link to a directory, searched once the directories themselves are: a
// directory that a link leads to as well gets its labels under its own path.
struct PendingLink {
    DirectoryIdentity identity;
    char dosDir[LABEL_PATH_SIZE];
    char labelDir[LABEL_PATH_SIZE];
};

struct ImportWalk {
    std::vector<LabelledPath> labelled;        // sorted
    LabelList added;
    std::vector<DirectoryIdentity> above;      // those that hold the one imported
    std::vector<DirectoryIdentity> open;       // the directories being walked
    std::vector<SearchedDirectory> searched;   // sorted by device and inode
    std::vector<PendingLink> links;            // in the order found
    bool failed;
};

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

// The label of one file, or a message why it gets none.
static void ImportFile(ImportWalk *walk, const char *dosDir, const char *labelDir, const WalkEntry &file,
                       DirectoryLists *lists, bool *listsRead)
{
    const char *name = file.name;
    if ((file.attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) != 0 || IsBoardList(name))
        return;        // a run looks neither at hidden nor at system files
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s\\%s", labelDir, name);
    UpperCaseAscii(path);
    if (IsLabelled(walk, path))
        return;
    if (strchr(name, '\\') != nullptr) {
        ToolSay("%s\\%s: a backslash in a name; no label added", labelDir, name);
        return;
    }
    if (strlen(name) > COMPONENT_SIZE - 1) {
        ToolSay("%s: a name longer than %d characters, which the lists would cut; no label added", path,
                COMPONENT_SIZE - 1);
        return;
    }
    if (strlen(path) > LABEL_PATH_SIZE - 1) {
        ToolSay("%s: longer than the %d bytes of a label path; no label added", path, LABEL_PATH_SIZE - 1);
        return;
    }
    if (file.size == 0) {
        ToolSay("%s: an empty file, whose label would read as a directory description; no label added", path);
        return;
    }
    if (!*listsRead) {
        ReadDirectoryLists(dosDir, lists);
        *listsRead = true;
    }
    LabelRecord record;
    memset(&record, 0, sizeof record);
    memcpy(record.path, path, strlen(path));
    const ListedDescription *listed = ListedDescriptionOf(lists, name);
    if (listed != nullptr) {
        memcpy(record.label, listed->text, strlen(listed->text));
        if (listed->cut)
            ToolSay("%s: description cut to %d bytes", path, LABEL_TEXT_SIZE - 1);
    }
    record.stamp = ClampToInt32(file.modified);
    record.size = ClampToInt32(file.size);
    walk->added.push_back(record);
}

static bool IdentityBefore(const SearchedDirectory &a, const DirectoryIdentity &b)
{
    return a.identity.device != b.device ? a.identity.device < b.device : a.identity.inode < b.inode;
}

static void ImportDirectory(ImportWalk *walk, const char *dosDir, const char *labelDir);

// Searches a directory unless it has been searched already (through a
// loop, or a second link to it), which the walk then says.
static void SearchOnce(ImportWalk *walk, const char *dosDir, const char *labelDir, DirectoryIdentity identity)
{
    std::vector<SearchedDirectory>::iterator at =
        std::lower_bound(walk->searched.begin(), walk->searched.end(), identity, IdentityBefore);
    if (at != walk->searched.end() && at->identity.device == identity.device && at->identity.inode == identity.inode) {
        ToolSay("%s: the same directory as %s, searched already; not searched", labelDir, at->labelDir);
        return;
    }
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
static void ImportSubdirectory(ImportWalk *walk, const char *dosDir, const char *labelDir, const WalkEntry &entry)
{
    // A hidden directory is the sysop's own; its files stay out of the lists.
    if ((entry.attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) != 0)
        return;
    char subDos[PATH_MAX], subLabel[PATH_MAX];
    snprintf(subDos, sizeof subDos, "%s\\%s", dosDir, entry.name);
    snprintf(subLabel, sizeof subLabel, "%s\\%s", labelDir, entry.name);
    UpperCaseAscii(subLabel);
    // Its files would be labelled on a drive they are not on, and the run
    // would write its lists there.
    if (entry.leavesDrive) {
        ToolSay("%s: a link out of drive %c:; not searched", subLabel, subLabel[0]);
        return;
    }
    DirectoryIdentity identity = { entry.device, entry.inode };
    bool loop = false;
    for (const DirectoryIdentity &open : walk->open)
        loop = loop || (open.device == identity.device && open.inode == identity.inode);
    for (const DirectoryIdentity &above : walk->above)
        loop = loop || (above.device == identity.device && above.inode == identity.inode);
    if (loop) {
        ToolSay("%s: a link back to a directory above it; not searched", subLabel);
        return;
    }
    // A file below needs a backslash and a name, and a level of its own.
    if (strlen(subLabel) + 2 > LABEL_PATH_SIZE - 1 || CountComponents(subLabel) >= MAX_COMPONENTS) {
        ToolSay("%s: deeper than a label path reaches; not searched", subLabel);
        return;
    }
    if (!entry.link) {
        SearchOnce(walk, subDos, subLabel, identity);
        return;
    }
    PendingLink link;
    link.identity = identity;
    // Both as long as subLabel, which fits.
    snprintf(link.dosDir, sizeof link.dosDir, "%.*s", (int)sizeof link.dosDir - 1, subDos);
    snprintf(link.labelDir, sizeof link.labelDir, "%.*s", (int)sizeof link.labelDir - 1, subLabel);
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
    DirectoryLists lists;
    bool listsRead = false;
    for (const WalkEntry &entry : entries)
        if (entry.kind == DOS_ENTRY_FILE)
            ImportFile(walk, dosDir, labelDir, entry, &lists, &listsRead);
    for (const WalkEntry &entry : entries)
        if (entry.kind == DOS_ENTRY_DIRECTORY)
            ImportSubdirectory(walk, dosDir, labelDir, entry);
}

// The tree under `dosDir`, then the directories its links lead to, each
// searched once.
static void ImportTree(ImportWalk *walk, const char *dosDir, const char *labelDir, DirectoryIdentity top)
{
    SearchOnce(walk, dosDir, labelDir, top);
    for (size_t i = 0; i < walk->links.size(); i++) {
        PendingLink link = walk->links[i];       // the vector grows under the search
        SearchOnce(walk, link.dosDir, link.labelDir, link.identity);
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
    snprintf(labelDir, sizeof labelDir, "%s", folded);
    UpperCaseAscii(labelDir);

    LabelList labels;
    if (!OpenBoardLabels(LABELS_MAY_BE_MISSING, &labels))
        return TOOL_FAILED;
    ImportWalk walk;
    walk.failed = false;
    for (const LabelRecord &record : labels) {
        LabelledPath labelled;
        LabelPathText(&record, labelled.path);
        UpperCaseAscii(labelled.path);
        walk.labelled.push_back(labelled);
    }
    std::sort(walk.labelled.begin(), walk.labelled.end(), PathBefore);
    uint64_t device, inode;
    errno = 0;
    if (DosDirectoryIdentity(folded, &device, &inode) != 0) {
        ToolFileFailure("cannot read the directory", dosDir, errno != 0 ? errno : EIO);
        return TOOL_FAILED;
    }
    FindDirectoriesAbove(&walk, folded);
    ImportTree(&walk, folded, labelDir, { device, inode });
    if (walk.failed)
        return TOOL_FAILED;

    if (walk.added.empty()) {
        ToolSay("every file under %s has a label; %s left as it was", folded, BoardLabelFile);
        return TOOL_DONE;
    }
    if (labels.size() + walk.added.size() > MAX_LABELS) {
        ToolSay("%zu labels and %zu more would be more than the %d that a run of korvant takes; nothing added",
                labels.size(), walk.added.size(), MAX_LABELS);
        return TOOL_FAILED;
    }
    labels.insert(labels.end(), walk.added.begin(), walk.added.end());
    if (!SaveLabelFile(BoardLabelFile, labels))
        return TOOL_FAILED;
    PrintChanges(MARK_ADDED, walk.added);
    return TOOL_DONE;
}

// ---- 4. drop --------------------------------------------------------------------

int DropLabels(const char *prefix)
{
    char dosPrefix[LABEL_PATH_SIZE + 1], reason[160];
    if (!Cp437FromArgument(prefix, dosPrefix, sizeof dosPrefix, reason, sizeof reason)) {
        ToolSay("%s: %s", prefix, reason);
        return TOOL_FAILED;
    }
    for (char *p = dosPrefix; *p != '\0'; p++)
        if (*p == '/')
            *p = '\\';
    if (dosPrefix[0] == '\0') {
        ToolSay("an empty prefix would drop every label");
        return TOOL_FAILED;
    }

    LabelList labels, kept, dropped;
    if (!OpenBoardLabels(LABELS_MUST_EXIST, &labels))
        return TOOL_FAILED;
    for (const LabelRecord &record : labels) {
        char path[LABEL_PATH_SIZE];
        LabelPathText(&record, path);
        if (StartsWithIgnoringCase(path, dosPrefix))
            dropped.push_back(record);
        else
            kept.push_back(record);
    }
    if (dropped.empty()) {
        ToolSay("no label starts with %s; %s left as it was", prefix, BoardLabelFile);
        return TOOL_DONE;
    }
    if (!SaveLabelFile(BoardLabelFile, kept))
        return TOOL_FAILED;
    PrintChanges(MARK_DROPPED, dropped);
    return TOOL_DONE;
}
