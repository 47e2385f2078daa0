// Joins the disk browser to the transfer and game-save code: fills the browser's transfer
// hooks once at start-up. The windows, the transfers and the saves know nothing of each
// other; this is the one place that does. UI thread only.
#pragma once

namespace disk {

// Sets every hook of ravizo::client::transferHooks(), the restore handler and the local
// request handler of the transfer code. Call once, before the login window opens.
void ConnectWindowsToTransfers();

}  // namespace disk
