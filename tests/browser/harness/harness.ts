// A bare page around the dashboard's renderer, for tests of what the station's own views do not
// exercise yet: WebGL charts kept, updated and released, and the download trigger.
import Plotly from 'plotly.js-gl2d-dist-min';

import { ChartPool, usePlotly, webglContextOf } from '../../../web/src/charts';
import { createComponent } from '../../../web/src/components';
import { ContentView } from '../../../web/src/render';
import type { Json } from '../../../web/src/types';

usePlotly(Plotly);
const pool = new ChartPool();
const view = new ContentView(document.getElementById('content')!, pool);
const download = createComponent({ tag: 'download', id: 'download' }, () => {});

(window as unknown as Record<string, unknown>).harness = {
  Plotly,
  render: (content: Json) => view.render(content),
  charts: () => pool.count,
  glContextOf: webglContextOf,
  download: (data: Json) => download.set('data', data),
};
