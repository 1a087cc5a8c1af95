#include "imaging/OrderedPool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace velmora {

// Pool workers run a step below the thread that feeds them: when the
// workers outnumber the cores, the feeding thread (which reads and decodes
// the source, and on which every worker waits) keeps its core, and the
// workers share what is left.
void WorkAtLowerPriority() {
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), current + 10);
}

}  // namespace velmora
