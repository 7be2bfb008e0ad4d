#include "platform/keyring.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

const SecretSchema* schema() {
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

// Cancels `cancellable` once `bound` has passed, unless finished first.
class Deadline {
  public:
    Deadline(GCancellable* cancellable, std::chrono::milliseconds bound)
        : thread_([this, cancellable, bound] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, bound, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

std::string take_error(GError* error, GCancellable* cancellable) {
    std::string text = g_cancellable_is_cancelled(cancellable) ? "trousseau indisponible"
                       : error && error->message               ? error->message
                                                               : "trousseau indisponible";
    if (error)
        g_error_free(error);
    return text;
}

struct Cancellable {
    GCancellable* ptr = g_cancellable_new();
    ~Cancellable() { g_object_unref(ptr); }
};

} // namespace

std::expected<std::optional<std::string>, std::string>
keyring_lookup(const std::string& service, const std::string& account,
               std::chrono::milliseconds bound) {
    Cancellable c;
    GError* error = nullptr;
    gchar* secret = nullptr;
    {
        Deadline d(c.ptr, bound);
        secret = secret_password_lookup_sync(schema(), c.ptr, &error, "service", service.c_str(),
                                             "account", account.c_str(), nullptr);
    }
    if (error || g_cancellable_is_cancelled(c.ptr)) {
        if (secret)
            secret_password_free(secret);
        return std::unexpected(take_error(error, c.ptr));
    }
    if (!secret)
        return std::optional<std::string>();
    std::string out(secret);
    secret_password_free(secret); // wipes the secret
    return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> keyring_store(const std::string& service,
                                               const std::string& account, const std::string& label,
                                               const std::string& secret,
                                               std::chrono::milliseconds bound) {
    Cancellable c;
    GError* error = nullptr;
    gboolean ok;
    {
        Deadline d(c.ptr, bound);
        ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                        secret.c_str(), c.ptr, &error, "service", service.c_str(),
                                        "account", account.c_str(), nullptr);
    }
    if (!ok || error || g_cancellable_is_cancelled(c.ptr))
        return std::unexpected(take_error(error, c.ptr));
    return {};
}

std::expected<void, std::string> keyring_clear(const std::string& service,
                                               const std::string& account,
                                               std::chrono::milliseconds bound) {
    Cancellable c;
    GError* error = nullptr;
    {
        Deadline d(c.ptr, bound);
        secret_password_clear_sync(schema(), c.ptr, &error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
    }
    if (error || g_cancellable_is_cancelled(c.ptr))
        return std::unexpected(take_error(error, c.ptr));
    return {};
}

} // namespace platform
