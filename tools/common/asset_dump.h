// Writes every embedded bitmap resource of the program as a PNG, so that anyone can
// look at the art. Used by miral-render --assets.
#pragma once

namespace toolcommon {

// Writes <dir>/<resource name>.png for every bitmap resource, at full palette
// brightness. The folder must exist. Failures are reported on standard error; returns
// the number of pictures written, or -1 when any of them failed.
int writeAssetsAsPng(const char* dir);

}  // namespace toolcommon
