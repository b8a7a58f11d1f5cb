// The owner of one SDL renderer handle.
#include "render/renderer_wrapper.hpp"

RendererWrapper::RendererWrapper(SDL_Renderer* handle) noexcept : renderer(handle) {}

void RendererWrapper::clear()
{
    if (renderer) SDL_RenderClear(renderer.get());
}

void RendererWrapper::present()
{
    if (renderer) SDL_RenderPresent(renderer.get());
}

SDL_Renderer* RendererWrapper::get_renderer() const noexcept
{
    return renderer.get();
}
