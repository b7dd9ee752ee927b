#pragma once
// The front end's own table (app/frontend/Table.cpp), what the module hands out and what a
// static build links.
#include "app/frontend/FrontEnd.h"

namespace app::frontend {

const FrontEnd& Table();

}  // namespace app::frontend

// What the loader looks up in the module.
extern "C" const app::FrontEnd* dustline_front_end();
