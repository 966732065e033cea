// The version compiled into one executable. A unit of its own, so that the update tests can build
// the same application as a newer version without compiling anything else twice.
#include "config/app_config.hpp"

namespace trellune {

const char* app_version_text() { return TRELLUNE_VERSION; }

}  // namespace trellune
