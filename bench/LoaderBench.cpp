// Loading frames: ReadFitsImage against reading the file's bytes into memory.
#include "imaging/NEBULOLIB.h"
#include "tools/fitswriter/FitsWriter.h"

#include <benchmark/benchmark.h>

int main() {}
