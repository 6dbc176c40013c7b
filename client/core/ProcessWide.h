#pragma once

// The desktop client's process-wide objects (the object store DataManager,
// the PasswordStore, the control-protocol client VpnTcpClient, and in their
// libraries IDesktop and StandardMessageBox) follow one pattern:
//
//     class Thing final : public QObject
//     {
//     public:
//         static Thing *instance();
//     private:
//         Thing(); // only instance() makes it
//     };
//
//     Thing *Thing::instance()
//     {
//         // Process-wide (ProcessWide.h): made on first use, never destroyed.
//         static Thing *const s_pInstance = new Thing;
//         return s_pInstance;
//     }
//
// - Made on first use, on the heap, without a Qt parent; the static is set
//   once even when two threads ask at the same time.
// - Never destroyed: the MQTT thread, a late timer or another object's
//   destructor may still reach it while the process ends. The static keeps
//   its pointer, so leak checkers count it as reachable, not as leaked.
// - main() makes them right after the application object, in the order of
//   ProcessWide::create(), so none is first made on a worker thread or
//   inside another one's constructor.
//
// One exception: the backend REST client (RestApiManager) is re-parented
// under the main window and goes with it; its instance() then makes a new
// one, with the policy set by RestApiManager::setInstancePolicy.
namespace ProcessWide {

// Makes the client core's process-wide objects in their fixed order: object
// store, password store, backend REST client, control-protocol client.
void create();

} // namespace ProcessWide
