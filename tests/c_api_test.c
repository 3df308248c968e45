/* The C interface called from C: open a small site, query it, close it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "ruzivir.h"
#include "ruzivir_prot.h"

static int failures = 0;

/* Counts a failure and goes on, so the frees and the close further down still run. */
static void expect(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static void write_file(const char *path, const char *text) {
  FILE *f = fopen(path, "wb");
  if (f) {
    fputs(text, f);
    fclose(f);
  }
}

int main(int argc, char **argv) {
  char path[6][512];
  const char *names[6] = {"definitions.ini", "ppat", "cards.ini", "pcm.ini", "ports.ini", "nif"};
  const char *dir = argc > 1 ? argv[1] : "c_api_site";
  int i;
  CFPortObject *object = NULL;
  char *list = NULL;
  CFPortNode *node = NULL;
  char *value = NULL;
  /* The result is not checked: a directory left by an earlier run will do, and the files in it are
     rewritten below. */
  mkdir(dir, 0755);
  for (i = 0; i < 6; ++i) snprintf(path[i], sizeof path[i], "%s/%s", dir, names[i]);
  mkdir(path[5], 0755);
  write_file(path[0], "[COM2]\nPORTNAME=\"UNSPECIFIED\"\nDRIVERNAME=QTXSERL$\nSPEED=9600\n");
  write_file(path[1], "");
  write_file(path[2], "");
  write_file(path[3], "[REMOTELAN1]\nPCMNAME=PCMA\n");
  write_file(path[4], "");

  {
    /* Before the first open there is no port mutex: locking calls work all the same. */
    uint32_t hini = ProtOpenProfile(0, path[3]);
    uint32_t size = 0;
    /* This entry also ties PCMA to COM2 for the binding checked after the open, so it must be
       written first. */
    CfPortPutHiniKeyValues(hini, "PCMA", "PortName", "COM2");
    expect(CfPortGetHiniKeyValues(hini, "PCMA", "PortName", &value, &size) != 0 && strcmp(value, "COM2") == 0,
           "profile write before any open");
    free(value);
    ProtCloseProfile(hini, 0);
  }
  expect(CFPortOpenObject(&object, path[0], path[5], 0, path[1], path[2], path[3], path[4]) == 0, "open");
  CFPortGetAvailPorts(object, 1, &list);
  /* The literals are split after each ESC because a hex escape takes in every hex digit that
     follows, and the C of COM is one. COM2 is missing because it is defined. */
  expect(list != NULL && strcmp(list, "PORTTYPE\x1b" "1\x1b" "COM1\x1b" "COM3\x1b" "COM4\x1b" "COM5\x1b" "COM6\x1b"
                                "COM7\x1b" "COM8") == 0, "available COM ports");
  free(list);
  /* The name is found whatever its case, and type 4 finds a node whose own type is 1. */
  expect(CFPortGetPortNode(object, "com2", 4, &node) == 1 && node != NULL, "node of COM2");
  if (node != NULL) {
    expect(strcmp(node->portName, "COM2") == 0 && node->portType == 1, "COM2 node fields");
    expect(node->assigned == 1 && node->pcmName != NULL && strcmp(node->pcmName, "PCMA") == 0, "COM2 bound to PCMA");
    expect(CFPortGetPortKeyValue(object, node, "SPEED", &value) == 1 && strcmp(value, "9600") == 0, "SPEED");
    free(value);
    /* The node is a copy made for the caller, strings included, so they are freed before the
       struct that points to them. */
    free(node->portName);
    free(node->sectionName);
    free(node->pcmName);
    free(node);
  }
  CFPortCloseObject(object, 0);
  /* The whole program counts as one test here, while failures counts single checks. */
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures);
  return failures == 0 ? 0 : 1;
}
