#pragma once

#include <string>
#include <string_view>

#include "photoservice/Content.h"

namespace PhotoService {

struct Reply {
    int Status = 200;
    std::string ContentType;
    std::string Body;
};

// Answers one POST to the main service: a SOAP 1.1 response envelope, or a SOAP fault (status 500)
// for a request that is not a well-formed envelope, names an unknown operation, carries a
// SOAPAction that does not match it, breaks the WSDL's sequence of qualified parameter elements
// (order, namespace, repetition, a required one missing) or has a parameter of the wrong form.
Reply AnswerSoap(const Content& content, const std::string& serviceNamespace, std::string_view soapAction,
                 std::string_view body);

// The WSDL 1.1 description of the binding "MainServiceSoap" at `location`.
std::string DescribeService(const std::string& serviceNamespace, const std::string& location);

// The image list text of a keepcard or photowall code (null list: success false, no images).
std::string ImageListText(const ImageList* list);

} // namespace PhotoService
