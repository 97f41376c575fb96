#include "RequestTrace.h"

#include "base/Text.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace http {

namespace {

std::mutex& TraceLock() {
    static std::mutex m;
    return m;
}
int gLevel = 0;
std::function<void(const std::string&)> gSink;

void Emit(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard g(TraceLock());
        sink = gSink;
    }
    if (sink) sink(line);
}

int Level() {
    std::lock_guard g(TraceLock());
    return gLevel;
}

bool IsSecretKey(std::string key) {
    key = LowerCase(key);
    return key == "pwd" || key == "pass" || key == "passwd" || key == "password" || key == "loginpas" ||
           key.find("pass") != std::string::npos;
}

int OnTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* tag = type == CURLINFO_TEXT         ? "* "
                      : type == CURLINFO_HEADER_IN  ? "< "
                      : type == CURLINFO_HEADER_OUT ? "> "
                                                    : nullptr;
    if (!tag) return 0; // bodies stay out of the trace
    std::string text(data, size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) Emit(tag + EscapeControls(ValidUtf8(MaskSecrets(line))));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}

} // namespace

void SetRequestTrace(int level, std::function<void(const std::string&)> sink) {
    std::lock_guard g(TraceLock());
    gLevel = sink ? level : 0;
    gSink = std::move(sink);
}

void TraceRequest(CURL* easy) {
    if (Level() < 2) return;
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &OnTrace);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

CURLcode Perform(CURL* easy) {
    if (Level() < 1) return curl_easy_perform(easy);
    auto begin = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(easy);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                  .count();
    char* url = nullptr;
    char* method = nullptr;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_METHOD, &method);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::string line = std::string(method ? method : "GET") + " " + MaskSecrets(url ? url : "") + " ";
    line += rc == CURLE_OK ? std::to_string(status) : std::string("failed (") + curl_easy_strerror(rc) + ")";
    line += " " + std::to_string(ms) + " ms";
    Emit(EscapeControls(ValidUtf8(line)));
    return rc;
}

std::string MaskSecrets(const std::string& text) {
    std::string out = text;
    // Authorization: Basic ... (and any other scheme): the credentials go.
    if (LowerCase(out.substr(0, 14)) == "authorization:") return out.substr(0, 14) + " ***";
    // scheme://user:password@host
    if (size_t scheme = out.find("://"); scheme != std::string::npos) {
        size_t hostEnd = out.find_first_of("/?#", scheme + 3);
        size_t at = out.rfind('@', hostEnd == std::string::npos ? out.size() : hostEnd);
        if (at != std::string::npos && at > scheme) out.replace(scheme + 3, at - scheme - 3, "***");
    }
    // key=value pairs of the query (and of a request line that carries one)
    size_t query = out.find('?');
    if (query == std::string::npos) return out;
    size_t pos = query + 1;
    while (pos < out.size()) {
        size_t end = out.find_first_of("& #", pos);
        if (end == std::string::npos) end = out.size();
        size_t eq = out.find('=', pos);
        if (eq != std::string::npos && eq < end && IsSecretKey(out.substr(pos, eq - pos))) {
            out.replace(eq + 1, end - eq - 1, "***");
            end = eq + 4;
        }
        if (end >= out.size() || out[end] != '&') break;
        pos = end + 1;
    }
    return out;
}

} // namespace http
