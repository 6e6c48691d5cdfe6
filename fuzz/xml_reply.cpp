// The XML reply readers: the checked parse every reply goes through, the look-ups of the keepcard
// and image-list readers, and the SOAP reply reader.
#include <pugixml.hpp>

#include "FuzzInput.h"
#include "engine/Soap.h"
#include "engine/Xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Fuzz::Text(data, size);
    try {
        pugi::xml_document document;
        Engine::ParseXml(document, text);
        for (const char* name : {"value", "amount", "expiration", "success"}) {
            Engine::InnerText(Engine::FirstDescendant(document, name));
        }
        for (const pugi::xpath_node& image : document.select_nodes("/response/images/image")) {
            for (const char* name : {"code", "id", "creation", "imagepath", "expired"}) {
                Engine::InnerText(image.node().child(name));
            }
        }
    } catch (const Engine::XmlError&) {
    }
    static const Engine::SoapClient client("http://127.0.0.1:1/MainService.asmx", "http://tavolark.example/MainService/",
                                           std::chrono::seconds(1));
    try {
        client.ReadReply("GetImagesFromFotokey", size % 2 ? 200 : 500, text, {"GetImagesFromFotokeyResult"});
    } catch (const Engine::SoapError&) {
    }
    return 0;
}
