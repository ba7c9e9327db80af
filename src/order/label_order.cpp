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
    while (*p != '\0' && stored < MAX_COMPONENTS) {
        while (*p == '\\')
            *p++ = '\0';
        if (*p == '\0')
            break;
        char *start = p;
        while (*p != '\0' && *p != '\\')
            p++;
        size_t length = (size_t)(p - start);
        if (length > COMPONENT_SIZE - 1)
            length = COMPONENT_SIZE - 1;
        memcpy(components->slot[stored], start, length);
        components->slot[stored][length] = '\0';
        stored++;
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

int CompareLabels(int32_t a, int32_t b)
{
    if (SortActions % 10 == 0)
        ShowField(FIELD_SORT_ACTIONS, SortActions);
    SortActions++;

    ClearComponents(&LeftComponents);
    ClearComponents(&RightComponents);
    LabelRecord first;
    LabelRecord second;
    ReadLabelAt(&first, a);
    ReadLabelAt(&second, b);

    bool firstIsDirectory = first.size == 0;
    bool secondIsDirectory = second.size == 0;
    if (firstIsDirectory && !secondIsDirectory)
        return -1;
    if (!firstIsDirectory && secondIsDirectory)
        return 1;

    char firstPath[LABEL_PATH_SIZE];
    char secondPath[LABEL_PATH_SIZE];
    LabelPathText(&first, firstPath);
    LabelPathText(&second, secondPath);
    SplitPath(firstPath, &LeftComponents);
    SplitPath(secondPath, &RightComponents);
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
    if (count > 1) {
        int32_t *scratch = (int32_t *)DosObtainBlock((size_t)count * sizeof(int32_t));
        if (scratch == NULL)
            ReportError(MSG_MALLOC);
        memcpy(scratch, OffsetTable, (size_t)count * sizeof(int32_t));
        SortRange(scratch, OffsetTable, 0, count);
        DosReleaseBlock(scratch);
    }
    ShowField(FIELD_SORT_ACTIONS, SortActions);
}
