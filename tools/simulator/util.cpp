/*
 * Helpers shared across the simulator: clock time and its local text form, random hex and
 * version-4 UUIDs, and form and percent decoding. It also covers trimming and lowering strings,
 * lenient integer reading, and SHA-256 and Base64 through OpenSSL's EVP functions. Whole-file
 * reading and in-place replacement complete the set. None of them touch State. randomHex guards
 * its single random_device with a static mutex because handlers run on many threads.
 */
#include "util.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tavrix::sim {

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string dateTimeText(int64_t unixSeconds) {
  // Zero or negative gives an empty string, which matches the "0 = none" rule of the user's expiry
  // fields.
  if (unixSeconds <= 0) return "";
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  // The text uses the machine's local time zone.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string randomHex(size_t bytes) {
  static std::mutex m;
  static std::random_device rd;
  std::lock_guard<std::mutex> g(m);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    // Only the low 8 bits of each draw are used, giving one byte and two hex digits.
    const unsigned v = rd() & 0xFF;
    out += hex[v >> 4];
    out += hex[v & 0xF];
  }
  return out;
}

std::string uuid4() {
  std::string h = randomHex(16);
  // Index 12 opens the third group and becomes the version digit 4. Index 16 opens the fourth
  // group and is mapped into 8, 9, a or b while keeping its low two bits.
  h[12] = '4';
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // '+' becomes a space as in form encoding, so a literal plus must arrive as %2B.
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  std::istringstream in(body);
  std::string part;
  while (std::getline(in, part, '&')) {
    // Empty pieces from "&&" are skipped, and a key without '=' maps to "". A later duplicate key
    // overwrites an earlier one.
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    if (eq == std::string::npos)
      out[urlDecode(part)] = "";
    else
      out[urlDecode(part.substr(0, eq))] = urlDecode(part.substr(eq + 1));
  }
  return out;
}

std::string trim(const std::string& s) {
  // Only space, tab, CR and LF count as whitespace.
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int64_t toInt(const json& v, int64_t fallback) {
  if (v.is_number_integer()) return v.get<int64_t>();
  // Non-integer numbers are truncated toward zero, so 2.9 reads as 2.
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  if (v.is_string()) {
    // Leading digits count ("2.1.0" reads as 2), as a lenient server would.
    try {
      // Text without leading digits, such as "abc", and numbers out of range both throw here and
      // fall back.
      return std::stoll(v.get<std::string>());
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // For SHA-256, len comes back as 32, which gives 64 hex characters.
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::ostringstream out;
  for (unsigned i = 0; i < len; ++i)
    out << std::hex << std::setw(2) << std::setfill('0') << int(digest[i]);
  return out.str();
}

std::string base64(const std::string& bytes) {
  // Four characters per three bytes, rounded up, plus room for the NUL that EVP_EncodeBlock
  // writes. Five bytes reserve 9 characters, and the resize trims the result to the 8 returned.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An open failure throws, and the exception propagates out of loadTables and the Simulator
  // constructor.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // Searching resumes after the inserted text, so a replacement that contains from is not
  // rescanned. The empty-from check above prevents an endless loop.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace tavrix::sim
