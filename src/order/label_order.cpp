// Label ordering: path components, the comparisons, the sort.
#include "order/label_order.h"

#include <cstring>

#include "console/status_screen.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "platform/files.h"
#include "runstate/errors.h"

PathComponents LeftComponents;
PathComponents RightComponents;
int32_t SortActions;

static const int LAST_LEVEL = MAX_COMPONENTS - 1;

void ClearComponents(PathComponents *components)
{
    memset(components, 0, sizeof *components);
}

int SplitPath(char *path, PathComponents *components)
{
    int stored = 0;
    char *p = path;
    while (stored < MAX_COMPONENTS) {
        while (*p == '\\')
            *p++ = '\0';
        if (*p == '\0')
            break;
        // The sort splits a path per comparison: the end of a component is
        // found by the library's wide scan, not byte by byte.
        char *end = strchrnul(p, '\\');
        size_t length = (size_t)(end - p);
        if (length > COMPONENT_SIZE - 1)
            length = COMPONENT_SIZE - 1;
        memcpy(components->slot[stored], p, length);
        components->slot[stored][length] = '\0';
        stored++;
        p = end;
    }
    return stored;
}

// Byte order of unsigned characters, the terminator taking part.
static int CompareSlots(const char *left, const char *right)
{
    return strcmp(left, right);
}

int CompareDirectoryPaths(int level)
{
    for (int d = level; d <= LAST_LEVEL; d++) {
        int r = CompareSlots(LeftComponents.slot[d], RightComponents.slot[d]);
        if (r != 0)
            return r;
    }
    return 0;
}

int CompareFilePaths(int level)
{
    for (int d = level; d <= LAST_LEVEL; d++) {
        int r = CompareSlots(LeftComponents.slot[d], RightComponents.slot[d]);
        if (r == 0)
            continue;
        if (d == LAST_LEVEL)
            return r;
        bool leftGoesOn = LeftComponents.slot[d + 1][0] != '\0';
        bool rightGoesOn = RightComponents.slot[d + 1][0] != '\0';
        // Where the paths part, a file name sorts before a directory name.
        if (!leftGoesOn && rightGoesOn)
            return -1;
        if (leftGoesOn && !rightGoesOn)
            return 1;
        return r;
    }
    return 0;
}

// In a merge one side of each comparison is a record of the comparison
// before. While a sort runs nothing but its comparisons touch the two
// instances, so that side's split is kept as long as its path is the same.
struct KeptSplit {
    bool made;
    int stored;                       // the slots that its split filled
    char path[LABEL_PATH_SIZE];
};

static bool Sorting;
static KeptSplit KeptLeft;
static KeptSplit KeptRight;

static void SplitRecord(LabelRecord *record, PathComponents *components, KeptSplit *kept)
{
    if (Sorting && kept->made && memcmp(kept->path, record->path, LABEL_PATH_SIZE) == 0)
        return;
    // Only the slots that the kept split filled hold anything to clear.
    if (Sorting && kept->made)
        memset(components, 0, (size_t)kept->stored * sizeof components->slot[0]);
    else
        ClearComponents(components);
    memcpy(kept->path, record->path, LABEL_PATH_SIZE);
    kept->made = true;
    // The record is a private copy: its path may be cut up in place.
    record->path[LABEL_PATH_SIZE - 1] = '\0';
    kept->stored = SplitPath(record->path, components);
}

int CompareLabels(int32_t a, int32_t b)
{
    if (SortActions % 10 == 0)
        ShowField(FIELD_SORT_ACTIONS, SortActions);
    SortActions++;

    LabelRecord first;
    LabelRecord second;
    ReadLabelAt(&first, a);
    ReadLabelAt(&second, b);

    bool firstIsDirectory = first.size == 0;
    bool secondIsDirectory = second.size == 0;
    if (firstIsDirectory != secondIsDirectory) {
        ClearComponents(&LeftComponents);
        ClearComponents(&RightComponents);
        KeptLeft.made = false;
        KeptRight.made = false;
        return firstIsDirectory ? -1 : 1;
    }

    SplitRecord(&first, &LeftComponents, &KeptLeft);
    SplitRecord(&second, &RightComponents, &KeptRight);
    return firstIsDirectory ? CompareDirectoryPaths(0) : CompareFilePaths(0);
}

// Top-down merge sort: close to the fewest comparisons a comparison sort can
// make, which matters when each one costs two record reads.
static void MergeRuns(int32_t *from, int32_t *to, int32_t low, int32_t middle, int32_t high)
{
    int32_t i = low;
    int32_t j = middle;
    for (int32_t k = low; k < high; k++) {
        if (i < middle && (j >= high || CompareLabels(from[i], from[j]) <= 0))
            to[k] = from[i++];
        else
            to[k] = from[j++];
    }
}

// Sorts the range of `into`, using `other` (which holds the same entries) as
// scratch; the roles swap at every level so that nothing is copied back.
static void SortRange(int32_t *other, int32_t *into, int32_t low, int32_t high)
{
    if (high - low < 2)
        return;
    int32_t middle = low + (high - low) / 2;
    SortRange(into, other, low, middle);
    SortRange(into, other, middle, high);
    MergeRuns(other, into, low, middle, high);
}

void SortLabels()
{
    ShowStatus(STATUS_SORTING);
    SortActions = 0;
    KeptLeft.made = false;
    KeptRight.made = false;
    Sorting = true;
    if (count > 1) {
        // Given back whole after the sort, before the writing pass needs memory.
        size_t scratchBytes = (size_t)count * sizeof(int32_t);
        int32_t *scratch = (int32_t *)DosObtainPages(scratchBytes);
        if (scratch == NULL)
            ReportError(MSG_MALLOC);
        memcpy(scratch, OffsetTable, (size_t)count * sizeof(int32_t));
        SortRange(scratch, OffsetTable, 0, count);
        DosReleasePages(scratch, scratchBytes);
    }
    Sorting = false;
    ShowField(FIELD_SORT_ACTIONS, SortActions);
}
