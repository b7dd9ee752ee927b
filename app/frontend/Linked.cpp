// The front end linked into the program (a static build, the tests and the benchmarks).
#include "app/frontend/Table.h"

namespace app {

const FrontEnd* LoadFrontEnd(std::string&) { return &frontend::Table(); }

}  // namespace app
