// The outgoing half of the host link: delivers one text message to the host's receiving
// class, a Java class with a public static method velmoMessageToNative(String).
//
// sendToHost looks the class up by its dotted name for every message (nothing is cached,
// so a host may swap or reload its receiver), calls the method synchronously and reports
// any failure as a Status whose message is the failure's full text (class, message and
// stack trace of the Java exception, or why no call could be made). It never throws and
// leaves no Java exception pending. All local references made for a message are released
// before it returns (one local frame per message).
//
// A message sink replaces the Java call for hosts that are not Java: velmo-preview prints
// each message; tests record them. An empty sink restores the Java call.
//
// Thread safety: any thread (the module sends from its main thread, which the runtime
// attaches to the VM); a thread that is not attached is attached for the call. The host's
// method runs on the sending thread and may call back into the module's entry points,
// which only queue work.
#pragma once

#include <functional>
#include <string_view>

#include "platform/result.h"

namespace velmo {

Status sendToHost(std::string_view className, std::string_view message);

using HostMessageSink = std::function<Status(std::string_view className, std::string_view message)>;
// Returns the previous sink.
HostMessageSink setHostMessageSink(HostMessageSink sink);

}  // namespace velmo
