// placeholder, replaced by the run-loop implementation
#include "RunLoop.h"
namespace pf {
RunLoop& RunLoop::main() { static RunLoop* l = new RunLoop; return *l; }
void RunLoop::reset() {}
}
