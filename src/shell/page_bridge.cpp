/*
 * Joins the page to ShellApp: it serves the page's files over the custom scheme, injects the
 * bridge script, answers messages on two channels and keeps the view on its own origin. A message
 * is parsed by message_json and answered through a Reply from make_reply, which posts the first
 * answer to the main thread and ignores later ones. on_invoke passes commands to the dispatcher,
 * while on_shell runs a fixed set of operations. The signal handlers hold a plain pointer to the
 * app, so it must outlive the content manager they are connected to.
 */
#include "shell/page_bridge.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>

#include "core/logging/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/page_files.hpp"
#include "shell/shell_app.hpp"

namespace hv::shell {
namespace {

constexpr std::string_view kTarget = "halvane_lib::shell";

// Gives one line without indentation. Invalid UTF-8 is replaced, because the default handler would
// throw on it.
std::string dump(const json::Json& j) { return j.dump(-1, ' ', false, json::Json::error_handler_t::replace); }

// One pending answer to the page. Answered at most once, always on the main thread.
class PendingReply {
 public:
  // Takes references of its own, since the answer may come long after the signal handler has
  // returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(ctx_);
  }
  void answer(const Answer& a) {
    // The page receives a JSON string, not an object: a success without a value arrives as
    // {"ok":true,"value":null}.
    auto* value = jsc_value_new_string(ctx_, dump(json::Json{{"ok", a.ok}, {"value", a.value}}).c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// A Reply that may be called from any thread; the answer and the release of the WebKit objects
// happen on the main thread.
Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* ctx) {
  // The last copy of the Reply may go on a worker thread, so the deleter posts the delete instead
  // of running it in place.
  auto pending = std::shared_ptr<PendingReply>(new PendingReply(reply, ctx), [](PendingReply* p) {
    post_to_main([p] { delete p; });
  });
  // Copies of the Reply share this flag, so the first answer counts across all of them.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [pending, answered](Answer a) {
    // exchange returns the old value, so when two threads answer at once exactly one sees false
    // and goes on.
    if (answered->exchange(true)) return;
    // The posted task holds `pending`, which keeps the WebKit objects alive until the answer is
    // given even if the Reply itself is gone.
    post_to_main([pending, a = std::move(a)] { pending->answer(a); });
  };
}

std::optional<json::Json> message_json(JSCValue* message) {
  // A message that is not a string, not valid JSON or not an object gives nullopt; the parse runs
  // with exceptions off and marks bad input as discarded.
  if (!jsc_value_is_string(message)) return std::nullopt;
  char* text = jsc_value_to_string(message);
  auto j = json::Json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  auto reply = make_reply(raw, jsc_value_get_context(message));
  auto msg = message_json(message);
  if (!msg || !msg->contains("cmd") || !(*msg)["cmd"].is_string()) {
    reply(Answer::failure("Неверный вызов команды"));
    return TRUE;
  }
  const std::string cmd = (*msg)["cmd"].get<std::string>();
  // Missing args count as an empty object, but args that are present must be an object: null or an
  // array is refused below.
  json::Json args = msg->contains("args") ? (*msg)["args"] : json::Json::object();
  if (!args.is_object()) {
    reply(Answer::failure("Аргументы команды " + cmd + " должны быть объектом"));
    return TRUE;
  }
  // An exception must not pass into the C code that called this handler. If the command had
  // already answered before it threw, the failure sent here is dropped by the answered flag.
  try {
    app.dispatch(cmd, args, reply);
  } catch (const std::exception& e) {
    log::error(kTarget, "shell: command failed unexpectedly", {log::f("command", cmd), log::f("error", e.what())});
    reply(Answer::failure("Внутренняя ошибка лаунчера"));
  }
  return TRUE;
}

std::optional<std::string> optional_string(const json::Json& msg, const char* key) {
  auto it = msg.find(key);
  // A value of the wrong type counts as absent: a title of 5 is the same as no title.
  if (it == msg.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The fixed list of shell operations the page may call directly.
gboolean on_shell(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  auto reply = make_reply(raw, jsc_value_get_context(message));
  auto msg = message_json(message);
  // A bad message or a missing "op" becomes an empty string, which is not in the list and is
  // refused. Past that check `msg` therefore holds a value, and the branches may dereference it.
  const std::string op = msg ? optional_string(*msg, "op").value_or("") : "";
  if (std::find(std::begin(kShellOperations), std::end(kShellOperations), op) == std::end(kShellOperations)) {
    reply(Answer::failure("Операция окна " + op + " недоступна"));
    return TRUE;
  }
  // Captures `reply` by reference, so it may be used only during this call; pick_folder's callback
  // below copies it instead.
  auto done = [&](const Result<void, std::string>& r) {
    reply(r ? Answer::success(nullptr) : Answer::failure(r.error()));
  };
  if (op == "minimize") {
    app.minimize();
    done({});
  } else if (op == "start_dragging") {
    done(app.start_dragging());
  } else if (op == "exit") {
    // A missing or non-integer code, such as 3.5 or "1", leaves 0.
    int code = 0;
    if (auto it = msg->find("code"); it != msg->end() && it->is_number_integer()) code = it->get<int>();
    app.exit_process(code);
    done({});
  } else if (op == "relaunch") {
    done(app.relaunch());
  } else {  // pick_folder
    // Finishing without a path is a success with null, so the page can tell it from a failed
    // operation.
    app.pick_folder(optional_string(*msg, "title"), optional_string(*msg, "defaultPath"),
                    [reply](std::optional<std::string> path) {
                      reply(Answer::success(path ? json::Json(*path) : json::Json(nullptr)));
                    });
  }
  return TRUE;
}

void finish(WebKitURISchemeRequest* request, std::string bytes, std::string_view mime, guint status,
            const std::string& csp) {
  // Read before the move below empties `bytes`.
  const auto size = static_cast<gint64>(bytes.size());
  // The body moves to the heap and GBytes deletes it when its last reference goes, so the file's
  // bytes are not copied again. The stream and then the response hold references of their own,
  // which is why the local ones are dropped at once.
  auto* holder = new std::string(std::move(bytes));
  GBytes* gb = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  g_bytes_unref(gb);
  auto* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The policy goes out with each response, the 404 included.
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Owned by the scheme's registration, whose destroy callback deletes it.
struct SchemeData {
  std::string csp;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& csp = static_cast<SchemeData*>(data)->csp;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only the application's own host serves files.
  const std::string prefix = std::string(kOrigin) + "/";
  // The prefix ends in a slash, so a longer host name that merely begins with ours does not match.
  if (uri && std::string_view(uri).rfind(prefix, 0) == 0 && path) {
    if (auto file = find_page_file(path)) {
      finish(request, std::move(file->bytes), file->mime_type, 200, csp);
      return;
    }
  }
  log::warn(kTarget, "shell: page file not found", {log::f("uri", uri ? uri : "")});
  // The request must be finished even when there is no file, or the page would wait for it.
  finish(request, {}, "text/plain; charset=utf-8", 404, csp);
}

// TRUE means that the decision was made here; FALSE leaves it to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Requests for a new window are dropped whatever their address, even one on the page's own
  // origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address is refused like a foreign one.
    if (!uri || std::string_view(uri).rfind(std::string(kOrigin) + "/", 0) != 0) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// `path` must start with a slash, as the origin has none at its end.
std::string page_uri(std::string_view path) { return std::string(kOrigin) + std::string(path); }

void install_page_bridge(ShellApp& app, WebKitWebContext* context, WebKitUserContentManager* content,
                         const std::string& csp, bool view_transitions) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, new SchemeData{csp},
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  auto* security = webkit_web_context_get_security_manager(context);
  // Secure keeps WebKit from treating the scheme's files as mixed content; CORS-enabled lets CORS
  // requests to the scheme go through.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  auto* script = webkit_user_script_new(bridge_script(view_transitions).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // The channel's name is the signal's detail, so each handler sees the messages of its own
  // channel only. The null world name registers the channel in the default script world, where the
  // page's scripts run.
  for (auto [channel, handler] : {std::pair{kInvokeChannel, G_CALLBACK(on_invoke)},
                                  std::pair{kShellChannel, G_CALLBACK(on_shell)}}) {
    const std::string name(channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + name).c_str(), handler, &app);
  }
}

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

// Name and payload are written as JSON, so quotes in them are escaped: "tick" with 1 ends in
// __emit("tick", 1);. The leading test makes the script do nothing in a document without the
// bridge.
std::string event_script(std::string_view event, const json::Json& payload) {
  return "window.__HALVANE__ && window.__HALVANE__.__emit(" + dump(json::Json(std::string(event))) + ", " +
         dump(payload) + ");";
}

}  // namespace hv::shell
