// xls_stream OUTDIR FILE.xls...: writes the workbook stream of each file to OUTDIR/stream-NAME.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    gsf_init();
    int status = 0;
    // argv[1] is the output folder, so the files start at argv[2]; with no files the loop is
    // skipped and the status is 0.
    for (int i = 2; i < argc; ++i) {
        GsfInput *input = gsf_input_stdio_new(argv[i], nullptr);
        GsfInfile *container = input ? gsf_infile_msole_new(input, nullptr) : nullptr;
        GsfInput *stream = container ? gsf_infile_child_by_name(container, "Workbook") : nullptr;
        // A null from any of the three opening steps ends up here; the file is reported and the
        // loop goes on with the next.
        if (!stream) {
            std::fprintf(stderr, "%s: no workbook stream\n", argv[i]);
            status = 1;
        } else {
            std::vector<guint8> bytes(size_t(gsf_input_size(stream)));
            gsf_input_read(stream, bytes.size(), bytes.data());
            const std::string path(argv[i]);
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
            // whole name; "a/b.xls" gives "stream-b.xls".
            const std::string name = path.substr(path.find_last_of('/') + 1);
            if (FILE *out = std::fopen((std::string(argv[1]) + "/stream-" + name).c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), out);
                std::fclose(out);
            }
            g_object_unref(stream);
        }
        if (container)
            g_object_unref(container);
        if (input)
            g_object_unref(input);
    }
    return status;
}
