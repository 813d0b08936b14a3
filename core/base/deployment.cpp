/*
 * Holds one process-wide settings object; references from Deployment() see later SetDeployment
 * calls.
 */
#include "core/base/deployment.h"

namespace kx {

namespace {
DeploymentSettings g_settings;
}

const DeploymentSettings& Deployment() { return g_settings; }

void SetDeployment(const DeploymentSettings& settings) { g_settings = settings; }

}  // namespace kx
