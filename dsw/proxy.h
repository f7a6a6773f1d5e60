// The VaDur proxy's question from the IP multicast code: whether any client is installed.
#pragma once

int _dsw_proxy_client_enabled(int unit);
