/*
 * Passes runCreator to the kit's runMain, whose result becomes the exit status.
 */
#include "batch/creator.hpp"
#include "kit/program.hpp"

int main() { return zev::kit::runMain("zevbatch", zev::batch::runCreator); }
