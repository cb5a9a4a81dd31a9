// The hub link as the client reads it: bytes cut into lines, each line decoded as an
// envelope and turned into the message handlers see; a decoded envelope is encoded again,
// as an answer that echoes its fields is.
#include "FuzzSupport.h"
#include "cordwire/CordwireEnvelope.h"
#include "cordwire/CordwireLineFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CordwireLineFramer framer;
    auto onLine = [&](QByteArrayView line) {
        if (line.isEmpty() || line.size() > kMaxEnvelopeBytes - 1 || line.contains('\n')) {
            fuzzing::fail(); // the framer hands on only whole lines within the cap
        }
        EnvelopeDecodeResult decoded = Envelope::decode(line);
        if (const Envelope* envelope = std::get_if<Envelope>(&decoded)) {
            const CordwireMessage message = messageFromEnvelope(*envelope);
            (void)message;
            (void)frameEnvelope(*envelope);
        }
    };
    fuzzing::forEachRead({data, size}, [&](std::span<const uint8_t> read, bool) {
        framer.feed(QByteArrayView(read.data(), qsizetype(read.size())), onLine);
        if (framer.bufferedBytes() > kMaxEnvelopeBytes) {
            fuzzing::fail(); // a peer without line feeds cannot grow the buffer
        }
    });
    return 0;
}
