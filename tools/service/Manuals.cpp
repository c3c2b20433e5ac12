/*
 * Takes the serial and password out of a manual request, words the answer that points to a manual,
 * and builds a one-page PDF in memory, counting byte offsets as it appends.
 */
#include "Manuals.h"

#include <cstdio>

#include "ServiceConfig.h"

namespace kr7314svc {

std::optional<ManualRequest> ParseManualBody(std::string_view body) {
  constexpr std::string_view kSerial = "serial=";
  constexpr std::string_view kPassword = "&pwd=";
  if (!body.starts_with(kSerial)) return std::nullopt;
  const auto split = body.find(kPassword);
  if (split == std::string_view::npos) return std::nullopt;
  ManualRequest request;
  // The prefix holds no '&', so `split` is at least 7 and the subtraction cannot wrap.
  // "serial=A&pwd=x&pwd=y" gives serial "A" and password "x&pwd=y"; "serial=&pwd=x" gives an empty
  // serial and is refused below.
  request.serial = std::string(body.substr(kSerial.size(), split - kSerial.size()));
  request.password = std::string(body.substr(split + kPassword.size()));
  if (request.serial.empty() || request.password.empty()) return std::nullopt;
  return request;
}

std::optional<std::string> ManualAnswer(std::string_view publicUrl, const std::string& name) {
  if (!IsPlainPathComponent(name) || publicUrl.empty()) return std::nullopt;
  return "PDF AT: " + std::string(publicUrl) + "/manuals/" + name;
}

std::string MinimalPdf(const std::string& title) {
  const std::string stream = "BT /F1 24 Tf 72 720 Td (" + title + ") Tj ET\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  // Five objects and the free entry 0 make the 6 here and in /Size; another object means changing
  // both.
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  int number = 1;
  for (const auto& object : objects) {
    char offset[32];
    // Taken before the object is appended, so it is where the object starts: 9 for the first, just
    // after the header line. Each entry must stay exactly 20 bytes long.
    std::snprintf(offset, sizeof offset, "%010zu 00000 n \n", pdf.size());
    xref += offset;
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::size_t xrefOffset = pdf.size();
  pdf += xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
  return pdf;
}

}  // namespace kr7314svc
