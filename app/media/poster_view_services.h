// What every poster and thumbnail draws through, in whichever page it stands. The start-up
// attaches one to the QML engine (app/ui/view_services.h); everything it names must outlive the views.
#pragma once

namespace solv::imagecache {
class CacheManager;
}

namespace solv::media {

class PosterMemoryCache;
class PosterUrlResolver;

struct PosterViewServices {
    PosterMemoryCache& posterMemory;
    PosterUrlResolver& posterUrls;
    imagecache::CacheManager& posterCache;
};

}  // namespace solv::media
