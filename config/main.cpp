/*
 * Passes runConfigurator to the kit's runMain and returns its result as exit status.
 */
#include "config/configurator.hpp"
#include "kit/program.hpp"

int main() { return zev::kit::runMain("zevconf", zev::config::runConfigurator); }
