/*
 * Stores, finds and removes secrets in the Secret Service through libsecret, with items found by a
 * service and an account attribute. Each public call wraps one synchronous libsecret call in
 * bounded, which runs it on a detached thread with its own cancellable and gives up after the time
 * bound. The worker and the caller share a State held by a shared_ptr, so whichever ends last
 * releases the cancellable. Every failure, a time-out included, reaches the caller as an error
 * text.
 */
#include "platform/keyring.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

const SecretSchema* schema() {
    // SECRET_SCHEMA_DONT_MATCH_NAME lets items match on the two attributes alone, whatever schema
    // name they were stored under; the nullptr entry ends the attribute list.
    static const SecretSchema s = {"org.quorvel.SpaceKey",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

std::string take_error(GError* error, GCancellable* cancellable) {
    // A cancelled call always gives the fixed text, even when libsecret also set a GError;
    // otherwise the GError's message is used, and the fixed text only when there is none. The
    // error is freed here, so callers must not touch it afterwards.
    std::string text = g_cancellable_is_cancelled(cancellable) ? "trousseau indisponible"
                       : error && error->message               ? error->message
                                                               : "trousseau indisponible";
    if (error)
        g_error_free(error);
    return text;
}

// Runs `work` on a thread of its own and waits for it `bound` at most. libsecret
// does not always honour its cancellable (a bus that never answers, a prompt
// nobody sees): past the bound the work is cancelled and left to end alone.
template <class T>
std::expected<T, std::string>
bounded(std::chrono::milliseconds bound,
        std::function<std::expected<T, std::string>(GCancellable*)> work) {
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::expected<T, std::string>> result;
        GCancellable* cancellable = g_cancellable_new();
        ~State() { g_object_unref(cancellable); }
    };
    // Shared because the detached thread may outlive this call after a time-out: the State, and
    // its cancellable, stay alive until the worker has written its result.
    auto state = std::make_shared<State>();
    std::thread([state, work = std::move(work)] {
        auto r = work(state->cancellable);
        {
            std::lock_guard lock(state->mutex);
            state->result = std::move(r);
        }
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    // The predicate covers spurious wake-ups and a result set before the wait began. With the
    // default 5000 ms bound, a lookup still waiting on a prompt at 5000 ms is cancelled and
    // reported as a failure; the worker's later result lands in the State and is never read.
    if (!state->done.wait_for(lock, bound, [&] { return state->result.has_value(); })) {
        g_cancellable_cancel(state->cancellable);
        return std::unexpected(std::string("trousseau indisponible"));
    }
    return std::move(*state->result);
}

} // namespace

std::expected<std::optional<std::string>, std::string>
keyring_lookup(const std::string& service, const std::string& account,
               std::chrono::milliseconds bound) {
    return bounded<std::optional<std::string>>(
        bound,
        [service,
         account](GCancellable* c) -> std::expected<std::optional<std::string>, std::string> {
            GError* error = nullptr;
            gchar* secret =
                secret_password_lookup_sync(schema(), c, &error, "service", service.c_str(),
                                            "account", account.c_str(), nullptr);
            // A secret found after cancellation is freed and turned into an error, since the
            // caller may already have reported the time-out.
            if (error || g_cancellable_is_cancelled(c)) {
                if (secret)
                    secret_password_free(secret);
                return std::unexpected(take_error(error, c));
            }
            // No error and no secret means no item matches: an empty optional, not a failure.
            if (!secret)
                return std::optional<std::string>();
            std::string out(secret);
            secret_password_free(secret); // wipes the secret
            return std::optional<std::string>(std::move(out));
        });
}

std::expected<void, std::string> keyring_store(const std::string& service,
                                               const std::string& account, const std::string& label,
                                               const std::string& secret,
                                               std::chrono::milliseconds bound) {
    auto r = bounded<bool>(
        bound,
        [service, account, label, secret = std::string(secret)](
            GCancellable* c) mutable -> std::expected<bool, std::string> {
            GError* error = nullptr;
            gboolean ok = secret_password_store_sync(
                schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, &error,
                "service", service.c_str(), "account", account.c_str(), nullptr);
            ::explicit_bzero(secret.data(), secret.size()); // this thread's copy of the key
            if (!ok || error || g_cancellable_is_cancelled(c))
                return std::unexpected(take_error(error, c));
            return true;
        });
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> keyring_clear(const std::string& service,
                                               const std::string& account,
                                               std::chrono::milliseconds bound) {
    auto r = bounded<bool>(
        bound, [service, account](GCancellable* c) -> std::expected<bool, std::string> {
            GError* error = nullptr;
            // The returned flag is ignored: only an error or a cancellation fails, so a call that
            // removes nothing still succeeds.
            secret_password_clear_sync(schema(), c, &error, "service", service.c_str(), "account",
                                       account.c_str(), nullptr);
            if (error || g_cancellable_is_cancelled(c))
                return std::unexpected(take_error(error, c));
            return true;
        });
    if (!r)
        return std::unexpected(r.error());
    return {};
}

} // namespace platform
