/* Opens a site and prints its available COM ports, one per line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ruzivir.h>

int main(int argc, char **argv) {
    const char *site = argc > 1 ? argv[1] : ".";
    char path[6][1024];
    const char *names[6] = {"definitions.ini", "nif", "ppat", "cards.ini", "pcm.ini", "ports.ini"};
    CFPortObject *object = NULL;
    char *list = NULL;
    char *entry;
    uint32_t rc;
    int i;
    for (i = 0; i < 6; ++i) snprintf(path[i], sizeof path[i], "%s/%s", site, names[i]);
    rc = CFPortOpenObject(&object, path[0], path[1], 0, path[2], path[3], path[4], path[5]);
    if (rc != 0) {
        fprintf(stderr, "cannot open the site '%s': error %u\n", site, (unsigned)rc);
        return 1;
    }
    if (CFPortGetAvailPorts(object, 1, &list) == NULL) {
        CFPortCloseObject(object, 0);
        return 1;
    }
    /* "PORTTYPE" ESC "1" ESC COM1 ESC COM3 ...: skip the head and its digit. */
    entry = strtok(list, "\x1b");
    for (i = 0; entry != NULL; entry = strtok(NULL, "\x1b"), ++i)
        if (i >= 2) printf("%s\n", entry);
    free(list);
    CFPortCloseObject(object, 0);
    return 0;
}
