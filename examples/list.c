/* Lists an archive, or writes one of its entries to standard output: the C
 * interface in a few lines.
 *   quillmere-list ARCHIVE [NAME]
 * Build against an installed Quillmere with either of
 *   cc list.c $(pkg-config --cflags --libs quillmere) -o quillmere-list
 *   cmake -S examples -B build-example && cmake --build build-example   (find_package(Quillmere)) */
#include <quillmere/quillmere.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static int write_out(void* user, const void* bytes, size_t count)
{
    return fwrite(bytes, 1, count, (FILE*)user) == count ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s ARCHIVE [NAME]\n", argv[0]);
        return 2;
    }
    qm_archive* archive = NULL;
    if (qm_open(argv[1], NULL, &archive) != QM_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], qm_last_error());
        return 3;
    }
    int status = 0;
    if (argc == 2) printf("format: %s\nkeys: %s\n", qm_format(archive), qm_keys(archive));
    for (size_t i = 0; i < qm_entry_count(archive); ++i) {
        qm_entry entry = {0};
        entry.size = sizeof entry;
        if (qm_entry_info(archive, i, &entry) != QM_OK) continue;
        if (argc == 2) {
            printf("%10" PRIu64 "  %s\n", entry.original_size, entry.name);
        } else if (strcmp(entry.name, argv[2]) == 0) {
#ifdef _WIN32
            /* The bytes as stored: Windows' text mode would write each LF as CR LF. */
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            /* The entry comes in pieces: it is never held whole. */
            if (qm_read(archive, i, write_out, stdout) != QM_OK) {
                fprintf(stderr, "%s: %s\n", entry.name, qm_last_error());
                status = 1;
            }
            break;
        }
    }
    qm_close(archive);
    return status;
}
