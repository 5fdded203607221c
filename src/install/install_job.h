#pragma once
#include <expected>
#include <memory>
#include <string>

#include "core/json.h"
#include "install/jobs.h"
#include "store/records.h"

namespace install {

// "LINUX": asked for in the manifest request, kept in the record.
inline constexpr const char* k_platform = "LINUX";

// One installation, from the build manifest to the saved record. Besides the user's
// error texts it ends with the stop it was asked for.
std::expected<store::Installed, JobError> install_job(core::Host& host, store::Store& store, const std::string& slug,
                                                      const core::Json& meta, const std::shared_ptr<JobCtl>& ctl);

}  // namespace install
