// Loaded as a dependency of the engine listed after the OpenMP runtime, so that its initialiser
// runs before the runtime's, which reads its settings once. Idle engine workers then sleep
// instead of spinning, and a machine busy with other work loses no cores to them. A setting the
// user made is kept.
#include <cstdlib>

namespace {
__attribute__((constructor)) void passiveWorkers() {
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT")) setenv("OMP_WAIT_POLICY", "passive", 0);
}
}  // namespace
