#pragma once

namespace tw {

// Puts the sharing server's page templates and icons that are missing into Documents/WebServer
// (and the About files into Saved Files on the first installation). Files already there are
// never replaced, so templates the user edited survive.
void installWebServerFiles();

// Makes CopyWebServerFiles() use installWebServerFiles(); the shell calls it at launch before
// InitGlobals.
void registerWebServerFilesInstaller();

}  // namespace tw
