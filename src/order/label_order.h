// The order of the labels: directory descriptions first, then the files,
// both depth-first by path component, a directory's own files before those
// of its subdirectories. Only the offset table moves.
#pragma once
#include <cstdint>

enum { MAX_COMPONENTS = 18, COMPONENT_SIZE = 15 };  // 14 characters and NUL

// A path split at backslashes; slot 0 is the drive, an empty slot means the
// path has no component at that level.
struct PathComponents {
    char slot[MAX_COMPONENTS][COMPONENT_SIZE];
};

extern PathComponents LeftComponents;
extern PathComponents RightComponents;

// Comparisons made by the last sort.
extern int32_t SortActions;

// Empties every slot.
void ClearComponents(PathComponents *components);

// Splits `path` in place at backslashes (runs count as one, none at the ends)
// into the empty slots of `components`: at most 18, each cut to 14
// characters. Returns the number stored.
int SplitPath(char *path, PathComponents *components);

// Sorts the `count` entries of OffsetTable with CompareLabels, showing the
// comparisons on the panel.
void SortLabels();

// Tests: the place where a shared merge's second half begins is taken `by`
// entries from where it lies, as under a comparison that orders
// inconsistently (0: where it lies).
void SortMoveMergeSplits(int32_t by);

// Sign of the order of the records at offsets a and b of LabelSource.
int CompareLabels(int32_t a, int32_t b);

// The sign CompareDirectoryPaths (`directories`) or CompareFilePaths at
// level 0 gives once the two record path fields are split, without the split.
int CompareRecordPaths(const char *left, const char *right, bool directories);

// Component-wise comparisons of LeftComponents with RightComponents from
// level `level` on.
int CompareDirectoryPaths(int level);
int CompareFilePaths(int level);
