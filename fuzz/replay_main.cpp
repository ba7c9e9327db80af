// Replays fuzz inputs without libFuzzer: every file named on the command
// line, and every file of every folder named there (in name order), goes once
// through the target's LLVMFuzzerTestOneInput, each in a buffer of exactly
// its size so that the sanitizers see a read past its end. A replay that
// finds no input at all fails: an empty corpus proves nothing.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static bool ReadWhole(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    bytes->clear();
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

static void Collect(const std::string &path, std::vector<std::string> *inputs)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: cannot find %s\n", path.c_str());
        exit(1);
    }
    if (!S_ISDIR(st.st_mode)) {
        inputs->push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        exit(1);
    }
    std::vector<std::string> names;
    while (struct dirent *d = readdir(dir))
        if (d->d_name[0] != '.')
            names.push_back(d->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        inputs->push_back(path + "/" + name);
}

int main(int argc, char **argv)
{
    // Absolute names first: the target may change directory when it starts.
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (!arg.empty() && arg[0] != '/') {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr)
                arg = std::string(cwd) + "/" + arg;
        }
        Collect(arg, &inputs);
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string &input : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadWhole(input, &bytes)) {
            fprintf(stderr, "replay: cannot read %s\n", input.c_str());
            return 1;
        }
        fprintf(stderr, "replay: %s (%zu bytes)\n", input.c_str(), bytes.size());
        uint8_t *exact = (uint8_t *)malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            memcpy(exact, bytes.data(), bytes.size());
        LLVMFuzzerTestOneInput(exact, bytes.size());
        free(exact);
    }
    if (inputs.empty()) {
        fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    printf("replayed %zu inputs, no finding\n", inputs.size());
    return 0;
}
