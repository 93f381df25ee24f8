#pragma once

// The drag-and-drop events of the web view, as the page receives them (frontend/framework/webview.ts).

#include "framework/ipc.h"

#include <string>
#include <vector>

namespace vellora::framework::gtk::plugins::drag_drop {

// The local paths among a drag's URIs ("file://" URIs, percent-decoded); other addresses are left out.
std::vector<std::string> local_paths(std::vector<std::string> const& uris);

// {type, paths, position {x, y}}: the paths travel with enter and drop, not with over; leave has only
// its type. Positions are the web view's own coordinates, which the page uses as they are.
Json enter_event(std::vector<std::string> const& paths, double x, double y);
Json over_event(double x, double y);
Json drop_event(std::vector<std::string> const& paths, double x, double y);
Json leave_event();

}
