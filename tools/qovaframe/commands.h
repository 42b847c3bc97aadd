// The subcommands. Each returns the process exit status; bad input is a
// ToolError, which main() reports.
#pragma once

namespace qovaframe {

int runFormats(int argc, char** argv);
int runConvert(int argc, char** argv);
int runPreview(int argc, char** argv);
int runDemo(int argc, char** argv);

}  // namespace qovaframe
