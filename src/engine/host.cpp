#include "engine/host.h"

namespace engine {

Host& TheHost() {
    static Host host;
    return host;
}

}  // namespace engine
