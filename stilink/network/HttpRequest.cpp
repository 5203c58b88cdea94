// The HTTP request layer: every exchange with the scanner is one request, run on a request
// thread of its own, completed through a named event.
#include <cpprest/http_client.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "NetworkScanFunc.h"
#include "TlsTrust.h"
#include "win32/debug.h"
#include "win32/handles.h"
#include "win32/strings.h"
#include "win32/threads.h"

using web::http::header_names;
using web::http::http_exception;
using web::http::http_request;
using web::http::http_response;
using web::http::methods;
using web::http::status_code;
using web::http::client::http_client;
using web::http::client::http_client_config;

namespace {

std::mutex g_slotLock;

// The count of HTTP clients whose work has not ended. The module builds it when it loads
// (lanscan::HttpClientsAlive), so it outlives every waiter of the module's own teardown.
struct ClientCount {
    std::mutex lock;
    std::condition_variable ended;
    size_t alive = 0;
};

ClientCount& client_count() {
    static ClientCount count;
    return count;
}

// One client's life as the client library sees it. Every object that the library keeps for
// the client holds a reference to the token: the client's configuration (copied into the
// client and its connections), and each step of the answer chain. The token goes when the
// last of them goes, which marks the client's work as ended.
struct ClientLife {
    bool ended = false;
};

class ClientToken {
public:
    explicit ClientToken(std::shared_ptr<ClientLife> life) : life_(std::move(life)) {
        ClientCount& c = client_count();
        std::lock_guard<std::mutex> lock(c.lock);
        ++c.alive;
    }
    ~ClientToken() {
        ClientCount& c = client_count();
        {
            std::lock_guard<std::mutex> lock(c.lock);
            life_->ended = true;
            --c.alive;
        }
        c.ended.notify_all();
    }
    ClientToken(const ClientToken&) = delete;
    ClientToken& operator=(const ClientToken&) = delete;

private:
    std::shared_ptr<ClientLife> life_;
};

// Real time: the wait is for the client library's own threads, which no virtual clock
// drives.
template <class Done>
bool wait_for_clients(DWORD timeOutMs, Done done) {
    ClientCount& c = client_count();
    std::unique_lock<std::mutex> lock(c.lock);
    return c.ended.wait_for(lock, std::chrono::milliseconds(timeOutMs), done);
}

web::json::value& response_slot() {
    static web::json::value slot = web::json::value::number(0);
    return slot;
}

void store_response(const web::json::value& v) {
    std::lock_guard<std::mutex> lock(g_slotLock);
    response_slot() = v;
}

// The line that names a refused status in the debug output, and the one for standard output.
void report_status(const http_response& response) {
    const status_code status = response.status_code();
    switch (status) {
        case 400: {
            OutputDebugStringA("400 Error");
            try {
                response.extract_json(true).get();
            } catch (...) {
                OutputDebugStringA("json_exception");
            }
            std::printf("error.\n");
            break;
        }
        case 401: OutputDebugStringA("401 Error"); std::printf("error.\n"); break;
        case 412: OutputDebugStringA("412"); std::printf("412 PreconditionFailed.\n"); break;
        case 500: OutputDebugStringA("500"); std::printf("500 InternalError.\n"); break;
        case 502: OutputDebugStringA("502"); std::printf("502 BadGateway.\n"); break;
        case 503: OutputDebugStringA("503"); std::printf("503 ServiceUnavailable.\n"); break;
        case 504: OutputDebugStringA("504"); std::printf("504 GatewayTimeout.\n"); break;
        default: {
            OutputDebugStringA("Other_Error");
            OutputDebugStringA("response.status_code()");
            OutputDebugStringA(std::to_string(status).c_str());
            std::printf("error.\n");
            break;
        }
    }
    std::fflush(stdout);
}

void trace_exception(const lanscan::CLinkLog& log, const std::exception_ptr& error, bool debugToo) {
    char line[512];
    try {
        std::rethrow_exception(error);
    } catch (const http_exception& e) {
        std::snprintf(line, sizeof(line), "HTTP Exception ErrorCode = 0x%x", static_cast<unsigned>(e.error_code().value()));
    } catch (const std::exception& e) {
        std::snprintf(line, sizeof(line), "Exception %s", e.what());
    } catch (...) {
        std::snprintf(line, sizeof(line), "Exception %s", "unknown");
    }
    if (debugToo) OutputDebugStringA(lanscan::mask_secrets(line).c_str());
    log.Trace(line);
}

}  // namespace

namespace lanscan {

bool ResponseSlotEmpty() {
    std::lock_guard<std::mutex> lock(g_slotLock);
    const web::json::value& v = response_slot();
    return v.is_number() && v.as_number().is_int32() && v.as_number().to_int32() == 0;
}

std::string ResponseSlotText() {
    std::lock_guard<std::mutex> lock(g_slotLock);
    return response_slot().serialize();
}

bool SetResponseSlotFromText(const std::string& jsonText) {
    try {
        store_response(web::json::value::parse(jsonText));
        return true;
    } catch (...) {
        return false;
    }
}

void ClearResponseSlot() { store_response(web::json::value::number(0)); }

struct RequestWork {
    std::shared_ptr<http_client> client;
    pplx::task<void> chain;
    bool chained = false;
    std::shared_ptr<ClientLife> life;
};

size_t HttpClientsAlive() {
    ClientCount& c = client_count();
    std::lock_guard<std::mutex> lock(c.lock);
    return c.alive;
}

bool WaitForHttpClients(DWORD timeOutMs) {
    ClientCount& c = client_count();
    return wait_for_clients(timeOutMs, [&c] { return c.alive == 0; });
}

}  // namespace lanscan

BOOL CNetworkScanFunc::RunRequest(const char* method, const WCHAR* url, const std::string& body, const char* eventName,
                                  lanscan::RequestKind kind) {
    m_szRequestMethod = plat::utf8_to_utf16(method);
    std::memset(m_szRequestUrl, 0, sizeof(m_szRequestUrl));
    if (url) wcsncpy16(m_szRequestUrl, url, 259);
    m_szRequestBody = body;
    m_RequestKind = kind;
    m_bCertificateRejected = 0;

    char name[96];
    std::snprintf(name, sizeof(name), "%s_%u", eventName, static_cast<unsigned>(GetCurrentProcessId()));
    // The event comes first so that a thread is never left suspended without one.
    m_hRequestEvent = CreateEventA(nullptr, TRUE, FALSE, name);
    if (m_hRequestEvent) ResetEvent(m_hRequestEvent);
    m_hRequestThread = m_hRequestEvent ? CreateThread(nullptr, 0, &CNetworkScanFunc::RequestThreadProc, this,
                                                      CREATE_SUSPENDED, nullptr)
                                       : nullptr;
    if (!m_hRequestThread || ResumeThread(m_hRequestThread) == static_cast<DWORD>(-1)) {
        if (m_hRequestThread) CloseHandle(m_hRequestThread);
        if (m_hRequestEvent) CloseHandle(m_hRequestEvent);
        m_hRequestThread = nullptr;
        m_hRequestEvent = nullptr;
        return FALSE;
    }
    WaitForSingleObject(m_hRequestEvent, INFINITE);
    // The thread hands its client over before it ends; it ends right after scheduling the
    // answer chain, which may already have set the event.
    WaitForSingleObject(m_hRequestThread, INFINITE);
    CloseHandle(m_hRequestThread);
    CloseHandle(m_hRequestEvent);
    m_hRequestThread = nullptr;
    m_hRequestEvent = nullptr;
    EndRequestWork();
    return TRUE;
}

void CNetworkScanFunc::EndRequestWork() {
    std::shared_ptr<lanscan::RequestWork> work = std::move(m_pRequestWork);
    if (!work) return;
    // The chain sets the event in its last step; that step then still has to return.
    if (work->chained) {
        try {
            work->chain.wait();
        } catch (...) {
        }
    }
    std::shared_ptr<ClientLife> life = work->life;
    // Our reference goes first, on this thread: unless the client library still holds the
    // client, it goes here with its connection pool and connections.
    work.reset();
    if (!life) return;
    if (!wait_for_clients(lanscan::kClientEndTimeOutMs, [&life] { return life->ended; })) {
        Trace("HTTP client still busy after the request ended.");
        m_LingeringClients.push_back(life);
    }
}

bool CNetworkScanFunc::WaitForLingeringClients(DWORD timeOutMs) {
    std::vector<std::shared_ptr<ClientLife>> lives;
    for (const std::shared_ptr<void>& l : m_LingeringClients) lives.push_back(std::static_pointer_cast<ClientLife>(l));
    const bool ended = wait_for_clients(timeOutMs, [&lives] {
        for (const auto& l : lives)
            if (!l->ended) return false;
        return true;
    });
    if (ended) m_LingeringClients.clear();
    return ended;
}

DWORD WINAPI CNetworkScanFunc::RequestThreadProc(LPVOID self) {
    static_cast<CNetworkScanFunc*>(self)->RequestThreadBody();
    return 0;
}

void CNetworkScanFunc::RequestThreadBody() {
    // Everything the answer chain needs is taken now: the object may only be touched again
    // by the chain before it sets the event.
    const std::u16string method = m_szRequestMethod;
    const std::string url = plat::utf16_to_utf8(m_szRequestUrl);
    const std::string body = m_szRequestBody;
    const int timeOut = m_nRequestTimeOut;
    m_nRequestTimeOut = lanscan::kDefaultRequestTimeOut;
    m_nLastClientTimeOut = timeOut;
    const HANDLE event = m_hRequestEvent;
    const lanscan::CLinkLog log = m_log;
    const std::string pinFile = m_szIniFileName;
    const std::string token = BearerToken();
    const std::string secondToken = m_szSecondToken;
    const bool closing = g_bClosing != 0;
    const bool isPost = method == u"POST";
    const bool image = url.find(".jpeg") != std::string::npos;
    CNetworkScanFunc* self = this;
    // Set by the certificate check, which runs on a thread of the client.
    auto rejected = std::make_shared<std::atomic<bool>>(false);
    // The client built below, and its answer chain, belong to the session object, which
    // releases them once the request has ended (EndRequestWork).
    auto work = std::make_shared<lanscan::RequestWork>();
    work->life = std::make_shared<ClientLife>();
    auto lifeToken = std::make_shared<ClientToken>(work->life);
    m_pRequestWork = work;
    // Before anything can fail: a request that ends early must never leave an earlier
    // reply in the slot.
    lanscan::ClearResponseSlot();

    try {
        web::uri uri(url);
        uint32_t ip = 0;
        if (!lanscan::parse_ipv4(uri.host(), ip)) ip = 0;
        if (!lanscan::hook_destination_allowed(ip)) {
            log.TraceF("Exception %s", "destination refused by the network guard");
            SetEvent(event);
            return;
        }
        // OpenSSL is set up before the client library starts the threads of its pool, so that
        // at the host's exit its exit handler runs after those threads are joined, and each of
        // them frees its own OpenSSL state as it ends (set up later, OpenSSL's handler runs
        // first and that state is lost).
        OPENSSL_init_ssl(0, nullptr);
        http_client_config config;
        config.set_timeout(std::chrono::seconds(timeOut > 0 ? timeOut : 1));
        // The configuration travels with the client into its connections: the token it
        // carries lives as long as any of them (for either scheme; the check itself is
        // installed on HTTPS connections only).
        const bool https = uri.scheme() == "https";
        const std::string host = uri.host();
        config.set_ssl_context_callback([lifeToken, https, host, pinFile, log, rejected](boost::asio::ssl::context& context) {
            if (https) lanscan::InstallCertificateCheck(context.native_handle(), host, pinFile, log, rejected);
        });
        work->client = std::make_shared<http_client>(uri, config);
        http_client* client = work->client.get();

        http_request request(isPost ? methods::POST : methods::GET);
        request.headers().add(header_names::authorization, "Bearer " + token);
        if (closing) request.headers().add(header_names::connection, "Close");
        request.headers().add(header_names::content_type, image ? "image/jpeg" : "application/json");
        if (isPost) {
            request.set_body(body, "application/json");
            // The header set above stays.
            request.headers().set_content_type(image ? "image/jpeg" : "application/json");
        }

        // The chain holds the client by address only: the session object keeps it until the
        // chain has ended.
        work->chain = client->request(request)
            .then([lifeToken, client, isPost, body, secondToken](http_response response) -> pplx::task<http_response> {
                if (response.status_code() != 401) return pplx::task_from_result(response);
                // Once more, with the one Authorization header the second token gives.
                http_request again(isPost ? methods::POST : methods::GET);
                if (isPost) again.set_body(body);
                again.headers().clear();
                again.headers().add(header_names::authorization, "Bearer " + secondToken);
                if (isPost) again.headers().set_content_length(body.size());
                return client->request(again);
            })
            .then([lifeToken, self, image, event, log, rejected](pplx::task<http_response> answer) {
                if (image) {
                    try {
                        http_response response = answer.get();
                        if (response.status_code() != 200)
                            throw http_exception("image request answered status " +
                                                 std::to_string(response.status_code()));
                        log.Trace("*******Image Download START*******");
                        std::vector<unsigned char> bytes = response.extract_vector().get();
                        log.Trace("*******Image Download END*******");
                        self->StoreImage(bytes);
                    } catch (...) {
                        trace_exception(log, std::current_exception(), true);
                    }
                } else {
                    try {
                        http_response response = answer.get();
                        if (response.status_code() != 200) {
                            report_status(response);
                            throw std::runtime_error("answer refused (status " +
                                                     std::to_string(response.status_code()) + ")");
                        }
                        std::printf("200 OK.\n");
                        std::fflush(stdout);
                        web::json::value value = response.extract_json(true).get();
                        store_response(value);
                    } catch (...) {
                        trace_exception(log, std::current_exception(), false);
                    }
                }
                if (*rejected) self->m_bCertificateRejected = 1;
                SetEvent(event);
            });
        work->chained = true;
    } catch (...) {
        trace_exception(log, std::current_exception(), false);
        SetEvent(event);
    }
}

void CNetworkScanFunc::StoreImage(const std::vector<unsigned char>& bytes) {
    ImageSlot* slot = &m_SingleImage;
    if (m_szPageSource == "feeder") slot = m_szBlockSource == "front" ? &m_FrontImage : &m_BackImage;
    if (bytes.size() != m_dwImageSize) {
        Trace("Imagedata size is incorrect.");
        slot->data.reset();
        return;
    }
    slot->data = std::make_shared<const std::vector<BYTE>>(bytes.begin(), bytes.end());
}

BOOL CNetworkScanFunc::ParseGETMethod() {
    lanscan::RequestLock lock;
    if (!RunRequest("GET", g_szInfoUrl, std::string(), "GETmethod", lanscan::RequestKind::Json)) return FALSE;
    if (lanscan::ResponseSlotEmpty()) {
        g_bConnectionError = 1;
        Trace("-GET Method- GET Method failed.");
        return FALSE;
    }
    if (!ParseInfoResponse()) {
        Trace("ParseGETMethod() failed.");
        return FALSE;
    }
    return TRUE;
}

int CNetworkScanFunc::GetImage() {
    lanscan::RequestLock lock;
    std::u16string url = plat::utf8_to_utf16(m_szImageUrl.substr(0, 259));
    if (url.size() > 259) url.resize(259);
    return RunRequest("GET", url.c_str(), std::string(), "GetImage", lanscan::RequestKind::Image) ? 1 : 0;
}
