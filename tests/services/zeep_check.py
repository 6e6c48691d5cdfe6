"""Speaks to the photo-service main service with zeep, an independent SOAP 1.1 client that knows
the service only from its WSDL. Usage: zeep_check.py WSDL_URL CODE DIGEST. Prints one line per check."""
import sys
import xml.etree.ElementTree as ElementTree

import zeep
import zeep.exceptions

wsdl, code, digest = sys.argv[1:4]
client = zeep.Client(wsdl)
service = client.service
print("bindings", sorted(name.split("}")[1] for name in client.wsdl.bindings))
print("CheckDB", service.CheckDB())
aligned = service.Align(sparam="abc", iparam=41)
print("Align", aligned["AlignResult"], aligned["intout"])

listed = ElementTree.fromstring(service.GetImagesFromFotokey(fotokey=code, autentication=digest))
print("GetImagesFromFotokey", listed.findtext("success"), [image.findtext("code") for image in listed.iter("image")])
refused = ElementTree.fromstring(service.GetImageFromPhotowall(photowall=code, autentication="wrong"))
print("GetImageFromPhotowall", refused.findtext("success"))

# A request the service must refuse: zeep builds the envelope, the iparam is then spoiled.
binding = service._binding
operation = binding.get("Align")
envelope, headers = binding._create("Align", [], {"sparam": "x", "iparam": 1}, client=client)
for element in envelope.iter():
    if isinstance(element.tag, str) and element.tag.endswith("}iparam"):
        element.text = "minus one"
reply = client.transport.post_xml(service._binding_options["address"], envelope, headers)
try:
    binding.process_reply(client, operation, reply)
    print("Fault none")
except zeep.exceptions.Fault as fault:
    print("Fault", fault.code, fault.message)
