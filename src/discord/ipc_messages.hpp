/*
 * Ties each presence message to its JSON form: a plain struct holds the values, and its
 * RecordTraits lists key and member pairs for the JSON reader and writer. The outgoing command
 * nests, with SetActivityCommand holding the args, which hold the activity with its timestamps and
 * assets. Incoming records have only optional members, so an absent value can be told from an
 * empty one. A new member needs an entry in fields() too, or it stays out of the JSON.
 */
#pragma once
// The JSON messages exchanged over the presence connection, as records.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace hv::discord {

struct Handshake {
  // IpcClient::connect fills this struct by position, so the member order must hold.
  uint32_t v = 1;
  std::string client_id;
};

struct ActivityTimestamps {
  int64_t start = 0;
};

struct ActivityAssets {
  // The presence loop passes kPresenceLargeImage, which is "logo".
  std::string large_image;
};

struct ActivityBody {
  // set_activity fills this by position, so details, state, timestamps and assets must stay in
  // this order.
  std::string details;
  std::optional<std::string> state;  // left out when none
  ActivityTimestamps timestamps;
  ActivityAssets assets;
};

struct SetActivityArgs {
  // The launcher's own process, not the game's: set_activity takes it from own_process_id.
  int64_t pid = 0;
  ActivityBody activity;
};

struct SetActivityCommand {
  std::string cmd = "SET_ACTIVITY";
  SetActivityArgs args;
  // Fresh for each command; answers are not matched against it, as read_message drops them.
  std::string nonce;
};

// Any message the application sends us; only these keys matter to us.
struct IpcMessage {
  std::optional<std::string> cmd;
  // connect accepts READY, reports ERROR with its data, and treats none as an unexpected answer.
  std::optional<std::string> evt;
  // Kept as raw JSON; connect reads it as an IpcErrorBody for ERROR only.
  std::optional<json::Json> data;
};

// The payload of an error dispatch or of a close frame.
struct IpcErrorBody {
  std::optional<int64_t> code;
  std::optional<std::string> message;
};

}  // namespace hv::discord

namespace hv::json {

template <>
struct RecordTraits<discord::Handshake> {
  static constexpr std::string_view name = "Handshake";
  // The tuple is built on the first call, which the static makes thread-safe, and the returned
  // reference stays valid afterwards.
  static const auto& fields() {
    static const auto f = std::make_tuple(field("v", &discord::Handshake::v),
                                          field("client_id", &discord::Handshake::client_id));
    return f;
  }
};

template <>
struct RecordTraits<discord::ActivityTimestamps> {
  static constexpr std::string_view name = "ActivityTimestamps";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("start", &discord::ActivityTimestamps::start));
    return f;
  }
};

template <>
struct RecordTraits<discord::ActivityAssets> {
  static constexpr std::string_view name = "ActivityAssets";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("large_image", &discord::ActivityAssets::large_image));
    return f;
  }
};

template <>
struct RecordTraits<discord::ActivityBody> {
  static constexpr std::string_view name = "ActivityBody";
  static const auto& fields() {
    // With omit_when_none an idle presence, whose state set_idle clears, is sent without the state
    // key.
    static const auto f = std::make_tuple(field("details", &discord::ActivityBody::details),
                                          field("state", &discord::ActivityBody::state).omit_when_none(),
                                          field("timestamps", &discord::ActivityBody::timestamps),
                                          field("assets", &discord::ActivityBody::assets));
    return f;
  }
};

template <>
struct RecordTraits<discord::SetActivityArgs> {
  static constexpr std::string_view name = "SetActivityArgs";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("pid", &discord::SetActivityArgs::pid),
                                          field("activity", &discord::SetActivityArgs::activity));
    return f;
  }
};

template <>
struct RecordTraits<discord::SetActivityCommand> {
  static constexpr std::string_view name = "SetActivityCommand";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("cmd", &discord::SetActivityCommand::cmd),
                                          field("args", &discord::SetActivityCommand::args),
                                          field("nonce", &discord::SetActivityCommand::nonce));
    return f;
  }
};

template <>
struct RecordTraits<discord::IpcMessage> {
  static constexpr std::string_view name = "IpcMessage";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("cmd", &discord::IpcMessage::cmd),
                                          field("evt", &discord::IpcMessage::evt),
                                          field("data", &discord::IpcMessage::data));
    return f;
  }
};

template <>
struct RecordTraits<discord::IpcErrorBody> {
  static constexpr std::string_view name = "IpcErrorBody";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("code", &discord::IpcErrorBody::code),
                                          field("message", &discord::IpcErrorBody::message));
    return f;
  }
};

}  // namespace hv::json
